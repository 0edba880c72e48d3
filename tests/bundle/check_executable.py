"""Checks the bundle's executable, Contents/MacOS/Mavrel, as macOS would load
it, reading it with llvm-objdump:
  - Mach-O 64-bit, x86_64, filetype MH_BUNDLE, two-level namespace, and the
    minimum macOS it was built for;
  - its exports trie holds exactly the entry;
  - every undefined symbol is bound, by a two-level binding, to a library a
    stub stands for, and that stub exports it; the framework stubs list no
    symbol the executable does not bind;
  - no LC_RPATH, and no load command names a path outside
    /System/Library/Frameworks and /usr/lib;
  - every function unwinds without __eh_frame (unwind_check.py)."""

import argparse
import os
import re
import subprocess
import sys

import text_stub
import unwind_check

ALLOWED_PREFIXES = ("/System/Library/Frameworks/", "/usr/lib/")


def objdump(tool, executable, *options):
    return subprocess.run([tool, "--macho", *options, executable], check=True,
                          capture_output=True, text=True).stdout


def short_name(install_name):
    """How llvm-objdump names a library in its bind tables."""
    leaf = os.path.basename(install_name)
    return leaf.split(".")[0]


def load_commands(text):
    """[(command, {field: value})] from --private-headers."""
    commands = []
    for block in re.split(r"^Load command \d+\n", text, flags=re.M)[1:]:
        fields = {}
        for line in block.splitlines():
            parts = line.strip().split(None, 1)
            if len(parts) == 2 and parts[0] not in fields:
                fields[parts[0]] = parts[1]
        commands.append((fields.get("cmd", "?"), fields))
    return commands


def bindings(text):
    """[(library short name, symbol)] of the bind and lazy-bind tables."""
    found = []
    table = None
    for line in text.splitlines():
        if line.endswith("table:"):
            table = line
            continue
        columns = line.split()
        if table is None or not columns or columns[0] == "segment":
            continue
        if table.startswith("Weak bind"):
            found.append(("<weak>", columns[-1]))
        else:
            found.append((columns[-2], columns[-1]))
    return found


def problems(args):
    found = []
    exe, tool = args.executable, args.objdump

    header = objdump(tool, exe, "--private-header").split()
    if "MH_MAGIC_64" not in header or "X86_64" not in header or "BUNDLE" not in header:
        found.append(f"not a 64-bit x86_64 Mach-O bundle: {' '.join(header)}")
    if "TWOLEVEL" not in header:
        found.append("not built for the two-level namespace")

    commands = load_commands(objdump(tool, exe, "--private-headers"))
    versions = [f for c, f in commands if c == "LC_BUILD_VERSION"]
    if len(versions) != 1 or versions[0].get("platform") != "macos" or \
            versions[0].get("minos") != args.minimum_macos:
        found.append(f"build version {versions}, expected macos with minos {args.minimum_macos}")
    loaded = []
    for command, fields in commands:
        if command == "LC_RPATH":
            found.append(f"LC_RPATH {fields.get('path')}")
        for key in ("name", "path"):
            if key in fields:
                path = fields[key].split(" (offset")[0]
                if command != "LC_SOURCE_VERSION" and not path.startswith(ALLOWED_PREFIXES):
                    found.append(f"{command} names {path}")
        if command in ("LC_LOAD_DYLIB", "LC_LOAD_WEAK_DYLIB", "LC_REEXPORT_DYLIB",
                       "LC_LAZY_LOAD_DYLIB", "LC_LOAD_UPWARD_DYLIB"):
            loaded.append(fields["name"].split(" (offset")[0])

    exports = objdump(tool, exe, "--exports-trie").split("Exports trie:")[-1].split()
    exported = [word for word in exports if not word.startswith("0x") and word != "[re-export]"]
    if exported != [args.export]:
        found.append(f"exports {exported}, expected exactly {args.export}")

    stubs = {}
    for path in args.stub:
        install_name, symbols = text_stub.read(path)
        stubs[install_name] = (path, symbols)
    for library in loaded:
        if library not in stubs:
            found.append(f"loads {library}, for which no stub is given")
    by_short_name = {short_name(name): name for name in loaded}

    bound = bindings(objdump(tool, exe, "--bind", "--lazy-bind", "--weak-bind"))
    bound_symbols = {}
    for library, symbol in bound:
        if library not in by_short_name:
            found.append(f"{symbol} binds to {library}, not to a loaded library (flat or weak lookup)")
            continue
        install_name = by_short_name[library]
        if install_name in stubs and symbol not in stubs[install_name][1]:
            found.append(f"{symbol} binds to {install_name}, whose stub does not export it")
        bound_symbols.setdefault(install_name, set()).add(symbol)

    undefined = set()
    for line in objdump(tool, exe, "--syms").splitlines():
        columns = line.split()
        # Debugging entries (flag 'd') name files, not symbols.
        if "*UND*" in columns and "d" not in columns[1:columns.index("*UND*")]:
            undefined.add(columns[-1])
    all_bound = {symbol for _, symbol in bound}
    for symbol in sorted(undefined - all_bound):
        found.append(f"undefined symbol {symbol} has no binding")

    for install_name, (path, symbols) in stubs.items():
        if install_name.startswith("/System/Library/Frameworks/"):
            unused = symbols - bound_symbols.get(install_name, set())
            if unused:
                found.append(f"{path} lists symbols the executable does not bind: {sorted(unused)}")
    found += unwind_check.problems(tool, exe)
    args.summary = (f"{len(undefined)} undefined symbols, each bound to one of "
                    f"{', '.join(short_name(n) for n in loaded)} and exported by its stub; "
                    "every function unwinds without __eh_frame")
    return found


def self_test(args):
    """Each kind of fault, made in a copy, must be reported."""
    import copy
    import shutil
    import tempfile

    if problems(args):
        return ["the executable under test is not right to begin with"]
    failures = []

    def expect(what, changed, words):
        reported = problems(changed)
        if not any(all(w in line for w in words) for line in reported):
            failures.append(f"{what} went unreported ({reported})")

    with tempfile.TemporaryDirectory() as scratch:
        # MH_BUNDLE (8) becomes MH_EXECUTE (2): the file type word at offset 12.
        program = os.path.join(scratch, "Mavrel")
        shutil.copyfile(args.executable, program)
        with open(program, "r+b") as f:
            f.seek(12)
            f.write((2).to_bytes(4, "little"))
        changed = copy.copy(args)
        changed.executable = program
        expect("a program in place of a bundle", changed, ["not a 64-bit x86_64 Mach-O bundle"])

        # The common encodings of __unwind_info: the first one that is not 0
        # becomes a DWARF one, then 0 (no encoding) in a function that calls.
        start = unwind_check.unwind_info_file_offset(args.objdump, args.executable)
        with open(args.executable, "rb") as f:
            image = bytearray(f.read())
        common = start + int.from_bytes(image[start + 4:start + 8], "little")
        count = int.from_bytes(image[start + 8:start + 12], "little")
        words = [int.from_bytes(image[common + 4 * i:common + 4 * i + 4], "little") for i in range(count)]
        index = next(i for i, w in enumerate(words) if w != 0)
        for encoding, reported in ((unwind_check.DWARF_MODE, ["unwinds through __eh_frame"]),
                                   (0, ["has no compact-unwind encoding and makes calls"])):
            edited = bytearray(image)
            edited[common + 4 * index:common + 4 * index + 4] = encoding.to_bytes(4, "little")
            with open(program, "wb") as f:
                f.write(edited)
            changed = copy.copy(args)
            changed.executable = program
            expect(f"unwind encoding {encoding:#x} for some functions", changed, reported)

        changed = copy.copy(args)
        changed.export = "_Other"
        expect("an export other than the entry", changed, ["exports", "expected exactly _Other"])

        changed = copy.copy(args)
        changed.minimum_macos = "10.15"
        expect("another minimum macOS", changed, ["build version"])

        framework_stubs = [s for s in args.stub if "/System/Library/Frameworks/" in text_stub.read(s)[0]]
        for stub in framework_stubs:
            with open(stub, encoding="utf-8") as f:
                text = f.read()
            _, symbols = text_stub.read(stub)
            dropped = sorted(symbols)[0]
            for edit, words in ((lambda t: t.replace(dropped + ",", "").replace(dropped, "_Unused"),
                                 [dropped, "does not export it"]),
                                (lambda t: t.replace(dropped, dropped + ", _Unused"),
                                 ["_Unused", "does not bind"])):
                edited = os.path.join(scratch, os.path.basename(stub))
                with open(edited, "w", encoding="utf-8") as f:
                    f.write(edit(text))
                changed = copy.copy(args)
                changed.stub = [edited if s == stub else s for s in args.stub]
                expect(f"a stub edited around {dropped}", changed, words)

        changed = copy.copy(args)
        changed.stub = [s for s in args.stub if s != framework_stubs[0]]
        expect("a library loaded without its stub", changed, ["for which no stub is given"])
    return failures


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--objdump", required=True)
    p.add_argument("--minimum-macos", required=True)
    p.add_argument("--export", required=True, help="the one symbol the exports trie may hold")
    p.add_argument("--stub", action="append", default=[], help="a .tbd the executable may bind to")
    p.add_argument("executable")
    p.add_argument("--self-test", action="store_true",
                   help="check that faults made in copies are reported")
    args = p.parse_args()
    try:
        found = self_test(args) if args.self_test else problems(args)
    except (OSError, subprocess.CalledProcessError, ValueError) as error:
        found = [f"could not be read: {error}"]
    for line in found:
        print(f"{args.executable}: {line}", file=sys.stderr)
    if not found:
        print("every fault made in a copy is reported" if args.self_test else args.summary)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
