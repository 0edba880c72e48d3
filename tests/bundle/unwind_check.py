"""Every function of the executable must unwind without __eh_frame, because
the __eh_frame that ld64.lld-14 writes is broken (its FDEs' start addresses
are not relocated): an exception through a function that falls back to DWARF
unwinding would end in std::terminate on a Mac.

A function passes when its compact-unwind encoding (__unwind_info) is a
frame-based or frameless one, or when it has no encoding (0) and makes no
call: such a function never has a frame of its own on the stack while an
exception passes (it can neither throw nor be a caller), so nothing needs to
unwind it."""

import re
import subprocess

DWARF_MODE = 0x04000000
MODE_MASK = 0x0F000000
UNWINDABLE_MODES = (0x01000000, 0x02000000, 0x03000000)  # rbp frame, frameless, frameless indirect


def _objdump(tool, executable, *options):
    return subprocess.run([tool, "--macho", *options, executable], check=True,
                          capture_output=True, text=True).stdout


def unwind_entries(text):
    """[(function offset, encoding)] of the second-level pages, and the end of the text covered."""
    entries = []
    for match in re.finditer(r"^\s+\[\d+\]: function offset=(0x[0-9a-f]+), encoding\[\d+\]=(0x[0-9a-f]+)$",
                             text, flags=re.M):
        entries.append((int(match.group(1), 16), int(match.group(2), 16)))
    indices = re.findall(r"^\s+\[\d+\]: function offset=(0x[0-9a-f]+), 2nd level page offset", text, flags=re.M)
    end = int(indices[-1], 16) if indices else 0
    return sorted(entries), end


def calling_functions(disassembly, starts):
    """The function starts whose code holds a call instruction."""
    callers = set()
    ordered = sorted(starts)
    import bisect
    for match in re.finditer(r"^\s+([0-9a-f]+):\s+call", disassembly, flags=re.M):
        address = int(match.group(1), 16)
        i = bisect.bisect_right(ordered, address) - 1
        if i >= 0:
            callers.add(ordered[i])
    return callers


def problems(tool, executable):
    found = []
    entries, end = unwind_entries(_objdump(tool, executable, "--unwind-info"))
    if not entries:
        return ["no compact unwind information (__unwind_info)"]
    starts = [int(word, 16) for word in _objdump(tool, executable, "--function-starts").split()
              if re.fullmatch(r"[0-9a-f]{8,16}", word)]
    names = {}
    for line in _objdump(tool, executable, "--syms").splitlines():
        columns = line.split()
        if len(columns) >= 3 and re.fullmatch(r"[0-9a-f]{16}", columns[0]):
            names.setdefault(int(columns[0], 16), columns[-1])
    callers = calling_functions(_objdump(tool, executable, "-d", "--no-show-raw-insn"), starts)
    import bisect
    offsets = [offset for offset, _ in entries]
    for start in starts:
        name = names.get(start, hex(start))
        i = bisect.bisect_right(offsets, start) - 1
        if i < 0 or start >= end:
            found.append(f"function {name} has no compact-unwind entry")
            continue
        encoding = entries[i][1]
        mode = encoding & MODE_MASK
        if mode == DWARF_MODE:
            found.append(f"function {name} unwinds through __eh_frame (encoding {encoding:#010x}), "
                         "which this linker writes broken")
        elif encoding == 0:
            if start in callers:
                found.append(f"function {name} has no compact-unwind encoding and makes calls: "
                             "an exception through it would need __eh_frame")
        elif mode not in UNWINDABLE_MODES:
            found.append(f"function {name} has an unknown unwind encoding {encoding:#010x}")
    return found


def unwind_info_file_offset(tool, executable):
    """Where __TEXT,__unwind_info starts in the file."""
    text = _objdump(tool, executable, "--private-headers")
    match = re.search(r"sectname __unwind_info\n\s+segname __TEXT\n.*?\n.*?\n\s+offset (\d+)", text)
    return int(match.group(1))
