"""Checks the bundle's registration resource, Contents/Resources/Mavrel.rsrc:
one 'thng' record with every field as the Component Manager reads it, its
x86-64 platform record naming the 'dlle' resource that holds the entry's
name, and the two 'STR ' texts it points at.

With --self-test it checks the checker instead: every field of the record,
and each text, is changed in turn and must be reported."""

import struct
import sys

import identity_args
import resource_file

STR = identity_args.four_char_code("STR ")
DLLE = identity_args.four_char_code("dlle")
PLATFORM_X86_64_NATIVE_ENTRY = 8
DO_AUTO_VERSION = 0x01
HAS_MULTIPLE_PLATFORMS = 0x08
THREAD_SAFE = 0x10000000


def thng_fields(identity):
    """(field, struct format, expected) in record order. An expected value of
    None accepts anything (the field is checked through the resource it names)."""
    code = identity_args.four_char_code
    return [
        ("type", ">I", code(identity.type)),
        ("subtype", ">I", code(identity.subtype)),
        ("manufacturer", ">I", code(identity.manufacturer)),
        ("component flags", ">I", 0),
        ("component flags mask", ">I", 0),
        ("code type", ">I", 0),
        ("code ID", ">h", 0),
        ("name type", ">I", STR),
        ("name ID", ">h", None),
        ("info type", ">I", STR),
        ("info ID", ">h", None),
        ("icon type", ">I", 0),
        ("icon ID", ">h", 0),
        ("component version", ">I", identity_args.packed_version(identity.version)),
        ("registration flags", ">i", DO_AUTO_VERSION | HAS_MULTIPLE_PLATFORMS),
        ("icon family ID", ">h", 0),
        ("platform count", ">i", 1),
        ("platform component flags", ">I", THREAD_SAFE),
        ("platform code type", ">I", DLLE),
        ("platform code ID", ">h", None),
        ("platform type", ">h", PLATFORM_X86_64_NATIVE_ENTRY),
    ]


def decode_thng(data, fields):
    values, at = {}, 0
    for name, fmt, _ in fields:
        size = struct.calcsize(fmt)
        if at + size > len(data):
            raise resource_file.FormatError(f"'thng' ends inside {name}")
        (values[name],) = struct.unpack_from(fmt, data, at)
        at += size
    if at != len(data):
        raise resource_file.FormatError(f"'thng' has {len(data) - at} bytes after its last field")
    return values


def problems(resources, identity):
    """Answers a list of problems, empty when the registration is right."""
    found = []
    by_key = {(r.type, r.id): r for r in resources}
    things = [r for r in resources if r.type == "thng"]
    if len(things) != 1:
        return [f"{len(things)} 'thng' resources, expected 1"]
    thng = things[0]
    if thng.name != identity.name:
        found.append(f"'thng' resource name {thng.name!r}, expected {identity.name!r}")

    fields = thng_fields(identity)
    try:
        values = decode_thng(thng.data, fields)
    except resource_file.FormatError as error:
        return found + [str(error)]
    for name, _, expected in fields:
        if expected is not None and values[name] != expected:
            found.append(f"'thng' {name} is {values[name]:#x}, expected {expected:#x}")

    def text(type_code, resource_id, reader, what):
        resource = by_key.get((type_code, resource_id))
        if resource is None:
            found.append(f"{what}: no {type_code!r} resource {resource_id}")
            return None
        try:
            return reader(resource.data)
        except resource_file.FormatError as error:
            found.append(f"{what}: {error}")
            return None

    entry = text("dlle", values["platform code ID"], resource_file.c_string, "platform code ID")
    if entry is not None and entry != identity.entry:
        found.append(f"platform code ID {values['platform code ID']}: 'dlle' names the entry "
                     f"{entry!r}, expected {identity.entry!r}")
    name = text("STR ", values["name ID"], resource_file.pascal_string, "name ID")
    if name is not None and name != identity_args.listed_name(identity):
        found.append(f"name ID {values['name ID']}: string {name!r}, "
                     f"expected {identity_args.listed_name(identity)!r}")
    info = text("STR ", values["info ID"], resource_file.pascal_string, "info ID")
    if info is not None and info != identity.description:
        found.append(f"info ID {values['info ID']}: string {info!r}, "
                     f"expected {identity.description!r}")

    expected_types = {"thng": 1, "dlle": 1, "STR ": 2}
    counts = {}
    for r in resources:
        counts[r.type] = counts.get(r.type, 0) + 1
    if counts != expected_types:
        found.append(f"resources by type {counts}, expected {expected_types}")
    return found


def self_test(blob, identity):
    """Every field and text changed in turn must be reported, by name."""
    resources = resource_file.read(blob)
    if problems(resources, identity):
        return ["the resource under test is not right to begin with"]
    failures = []
    thng = next(r for r in resources if r.type == "thng")
    at = 0
    for name, fmt, _ in thng_fields(identity):
        size = struct.calcsize(fmt)
        changed = bytearray(thng.data)
        changed[at + size - 1] ^= 0x01
        original = thng.data
        thng.data = bytes(changed)
        reported = problems(resources, identity)
        thng.data = original
        if not any(name in line for line in reported):
            failures.append(f"a changed {name} went unreported ({reported})")
        at += size

    for type_code, what in (("dlle", "entry"), ("STR ", "string")):
        for resource in (r for r in resources if r.type == type_code):
            original = resource.data
            resource.data = original[:-2] + bytes([original[-2] ^ 0x20]) + original[-1:]
            if not problems(resources, identity):
                failures.append(f"a changed {type_code!r} {resource.id} went unreported")
            resource.data = original

    thng.name = "Other"
    if not problems(resources, identity):
        failures.append("a changed resource name went unreported")
    thng.name = identity.name

    broken_header = bytearray(blob)
    broken_header[7] ^= 0x04  # the map's offset
    try:
        resource_file.read(bytes(broken_header))
        failures.append("a wrong map offset went unreported")
    except resource_file.FormatError:
        pass
    return failures


def main():
    p = identity_args.parser(__doc__)
    p.add_argument("--self-test", action="store_true")
    p.add_argument("resource")
    args = p.parse_args()
    with open(args.resource, "rb") as f:
        blob = f.read()
    try:
        found = self_test(blob, args) if args.self_test else problems(resource_file.read(blob), args)
    except resource_file.FormatError as error:
        found = [str(error)]
    for line in found:
        print(f"{args.resource}: {line}", file=sys.stderr)
    if not found:
        print("registration resource: " + ("every changed field is caught" if args.self_test
                                           else "all fields as expected"))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
