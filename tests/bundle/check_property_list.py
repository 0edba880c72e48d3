"""Checks the bundle's Contents/Info.plist: it parses, carries the keys a
component bundle needs with the product's identity, names an executable
that is there, and agrees with the registration resource on the name and
the version."""

import os
import plistlib
import sys

import check_resource
import identity_args
import resource_file


def problems(bundle, identity):
    contents = os.path.join(bundle, "Contents")
    try:
        with open(os.path.join(contents, "Info.plist"), "rb") as f:
            info = plistlib.load(f)
    except (OSError, plistlib.InvalidFileException, ValueError) as error:
        return [f"Info.plist does not parse: {error}"]

    expected = {
        "CFBundleExecutable": identity.name,
        "CFBundleIdentifier": identity.bundle_identifier,
        "CFBundleName": identity.name,
        "CFBundlePackageType": "BNDL",
        "CFBundleSignature": "????",
        "CFBundleShortVersionString": identity.version,
        "CFBundleVersion": identity.version,
        "CFBundleInfoDictionaryVersion": "6.0",
        "CSResourcesFileMapped": True,
    }
    found = []
    for key, value in expected.items():
        if info.get(key) != value:
            found.append(f"{key} is {info.get(key)!r}, expected {value!r}")
    if not isinstance(info.get("CFBundleDevelopmentRegion"), str):
        found.append("CFBundleDevelopmentRegion is missing")
    # The resource registers the component; an AudioComponents entry would
    # name a factory function, which the bundle does not export.
    if "AudioComponents" in info:
        found.append("AudioComponents is present")
    executable = os.path.join(contents, "MacOS", str(info.get("CFBundleExecutable")))
    if not os.path.isfile(executable):
        found.append(f"the executable {executable} is missing")

    rsrc = os.path.join(contents, "Resources", f"{identity.name}.rsrc")
    try:
        with open(rsrc, "rb") as f:
            resources = resource_file.read(f.read())
        thng = next(r for r in resources if r.type == "thng")
        version = check_resource.decode_thng(
            thng.data, check_resource.thng_fields(identity))["component version"]
    except (OSError, StopIteration, resource_file.FormatError) as error:
        return found + [f"no registration to compare with: {error}"]
    short_version = info.get("CFBundleShortVersionString", "")
    try:
        plist_version = identity_args.packed_version(short_version)
    except ValueError:
        plist_version = None
    if plist_version != version:
        found.append(f"CFBundleShortVersionString {short_version!r} and the registered version "
                     f"{version:#010x} disagree")
    if thng.name != info.get("CFBundleName"):
        found.append(f"CFBundleName {info.get('CFBundleName')!r} and the registered name "
                     f"{thng.name!r} disagree")
    return found


def main():
    p = identity_args.parser(__doc__)
    p.add_argument("bundle")
    args = p.parse_args()
    found = problems(args.bundle, args)
    for line in found:
        print(f"{args.bundle}: {line}", file=sys.stderr)
    if not found:
        print("Info.plist: all keys as expected, and it agrees with the registration")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
