"""Reads text-based stubs (.tbd, version 4): the install name of the library
the stub stands for and the symbols it exports for x86-64 macOS, its
re-exported sub-libraries' included (libSystem's stub is such a family)."""

import re

TARGET = "x86_64-macos"
_LIST = re.compile(r"^\s*(?:- )?([a-z-]+):\s*\[([^\]]*)\]", re.M)


def _documents(text):
    return [d for d in re.split(r"^--- !tapi-tbd[^\n]*\n", text, flags=re.M) if d.strip()]


def read(path):
    """Answers (install name of the first document, set of exported symbols)."""
    with open(path, encoding="utf-8") as f:
        documents = _documents(f.read())
    if not documents:
        raise ValueError(f"{path}: no tapi-tbd document")
    install_names, symbols = [], set()
    for document in documents:
        if not re.search(r"^tbd-version:\s*4\s*$", document, re.M):
            raise ValueError(f"{path}: not tbd-version 4")
        name = re.search(r"^install-name:\s*'([^']+)'", document, re.M)
        if not name:
            raise ValueError(f"{path}: a document without install-name")
        install_names.append(name.group(1))
        # Symbols the library defines, and those it passes on from another.
        sections = re.findall(r"^(?:exports|reexports):\n(.*?)(?=^\S|\Z)", document, re.M | re.S)
        # Each item: "- targets: [...]" followed by its symbol lists.
        for item in (i for section in sections for i in re.split(r"^\s*- (?=targets:)", section, flags=re.M)):
            lists = {key: [s.strip().strip("'") for s in value.split(",") if s.strip()]
                     for key, value in _LIST.findall(item)}
            if TARGET not in lists.get("targets", []):
                continue
            for key in ("symbols", "weak-symbols", "thread-local-symbols"):
                symbols.update(lists.get(key, []))
    return install_names[0], symbols
