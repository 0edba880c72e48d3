"""Plants one fault in a copy of the bundle and runs a test program against
the copy (MAVREL_AU_BUNDLE names its executable): the test program must fail,
and say what it found.

Faults:
  import    an import's name in the executable changed (_CFDataGetLength),
            so the platform has nothing to bind it to;
  resource  one byte of the component's subtype in the registration
            resource, which GetComponentInfo reads for the saved state;
  string    one byte of the parameter name "Freq" in the executable's
            strings, which the unit hands to the host."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

FAULTS = {
    # fault: (file inside the bundle, bytes, replacement)
    "import": ("Contents/MacOS/Mavrel", b"_CFDataGetLength\0", b"_CFDataGetLengtX\0"),
    "resource": ("Contents/Resources/Mavrel.rsrc", b"aufxkzdw", b"aufxkzdx"),
    "string": ("Contents/MacOS/Mavrel", b"Freq\0", b"Frex\0"),
}


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--bundle", required=True, help="Mavrel.component")
    p.add_argument("--fault", required=True, choices=sorted(FAULTS))
    p.add_argument("--expect", required=True, help="text the test program's output must hold")
    p.add_argument("test", nargs="+", help="the test program and its arguments")
    args = p.parse_args()

    relative, original, replacement = FAULTS[args.fault]
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, "Mavrel.component")
        shutil.copytree(args.bundle, copy)
        path = os.path.join(copy, relative)
        with open(path, "rb") as f:
            data = f.read()
        if original not in data:
            print(f"{relative} holds no {original!r} to change", file=sys.stderr)
            return 1
        with open(path, "wb") as f:
            f.write(data.replace(original, replacement))
        environment = dict(os.environ, MAVREL_AU_BUNDLE=os.path.join(copy, "Contents/MacOS/Mavrel"))
        run = subprocess.run(args.test, env=environment, capture_output=True, text=True)
    output = run.stdout + run.stderr
    if run.returncode == 0:
        print(f"the {args.fault} fault went unnoticed: {' '.join(args.test)} passed", file=sys.stderr)
        return 1
    if args.expect not in output:
        print(f"the {args.fault} fault failed the tests without \"{args.expect}\":\n{output[-3000:]}",
              file=sys.stderr)
        return 1
    print(f"the {args.fault} fault is caught: \"{args.expect}\"")
    return 0


if __name__ == "__main__":
    sys.exit(main())
