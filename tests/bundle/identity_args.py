"""The product identity the bundle checks compare against, passed by the
build from the one place it is defined."""

import argparse


def parser(description):
    p = argparse.ArgumentParser(description=description)
    p.add_argument("--type", required=True)
    p.add_argument("--subtype", required=True)
    p.add_argument("--manufacturer", required=True)
    p.add_argument("--name", required=True)
    p.add_argument("--vendor", required=True)
    p.add_argument("--description", required=True)
    p.add_argument("--version", required=True, help="MAJOR.MINOR.PATCH")
    p.add_argument("--entry", required=True)
    p.add_argument("--bundle-identifier", required=True)
    return p


def four_char_code(text):
    if len(text) != 4:
        raise SystemExit(f"not a four-character code: {text!r}")
    return int.from_bytes(text.encode("mac_roman"), "big")


def packed_version(text):
    """1.2.3 -> 0x00010203, the platform's packed component version."""
    major, minor, patch = (int(part) for part in text.split("."))
    return (major << 16) | (minor << 8) | patch


def listed_name(identity):
    """The name hosts list: "Manufacturer: Name" by convention."""
    return f"{identity.vendor}: {identity.name}"
