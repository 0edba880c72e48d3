"""Reads a resource file (the resource-fork format kept in an ordinary file,
every integer big-endian) into its resources, checking its structure as it
goes. Written from the format's description, apart from the build tool that
writes the bundle's file, so that the two check each other."""

import struct


class FormatError(Exception):
    pass


class Resource:
    def __init__(self, type_code, resource_id, name, attributes, data):
        self.type = type_code
        self.id = resource_id
        self.name = name
        self.attributes = attributes
        self.data = data

    def __repr__(self):
        return f"Resource({self.type!r}, {self.id}, {self.name!r}, {len(self.data)} bytes)"


def _unpack(fmt, blob, at, what):
    size = struct.calcsize(fmt)
    if at < 0 or at + size > len(blob):
        raise FormatError(f"{what} at {at} runs past the end ({len(blob)} bytes)")
    return struct.unpack_from(fmt, blob, at)


def read(blob):
    """Answers the list of resources in map order, or raises FormatError."""
    data_offset, map_offset, data_length, map_length = _unpack(">IIII", blob, 0, "header")
    if data_offset < 256:
        raise FormatError(f"resource data starts at {data_offset}, inside the 256-byte header area")
    if any(blob[16:256]):
        raise FormatError("bytes 16 to 255 are not zero")
    if data_offset + data_length > map_offset:
        raise FormatError("resource data overlaps the map")
    if map_offset + map_length != len(blob):
        raise FormatError(f"map ends at {map_offset + map_length}, file at {len(blob)}")
    resource_map = blob[map_offset:map_offset + map_length]
    data = blob[data_offset:data_offset + data_length]

    header_copy = resource_map[0:16]
    if any(header_copy) and header_copy != blob[0:16]:
        raise FormatError("the map's header copy differs from the header")
    (next_map, file_ref, file_attributes, type_list_offset, name_list_offset) = _unpack(
        ">IHHHH", resource_map, 16, "map header")
    if next_map != 0 or file_ref != 0:
        raise FormatError("reserved map fields are not zero")
    if file_attributes != 0:
        raise FormatError(f"file attributes {file_attributes:#x}")
    if name_list_offset > len(resource_map):
        raise FormatError("name list starts past the map's end")

    (type_count_minus_one,) = _unpack(">H", resource_map, type_list_offset, "type count")
    resources = []
    seen = set()
    for t in range(type_count_minus_one + 1):
        type_code, count_minus_one, reference_offset = _unpack(
            ">4sHH", resource_map, type_list_offset + 2 + 8 * t, "type entry")
        type_code = type_code.decode("mac_roman")
        for r in range(count_minus_one + 1):
            at = type_list_offset + reference_offset + 12 * r
            if at + 12 > name_list_offset:
                raise FormatError(f"reference {r} of {type_code!r} runs into the name list")
            resource_id, name_offset, attr_and_offset, reserved = _unpack(
                ">hhII", resource_map, at, "reference")
            if reserved != 0:
                raise FormatError(f"reserved word of {type_code!r} {resource_id} is not zero")
            attributes = attr_and_offset >> 24
            offset = attr_and_offset & 0xFFFFFF
            (length,) = _unpack(">I", data, offset, f"data of {type_code!r} {resource_id}")
            if offset + 4 + length > len(data):
                raise FormatError(f"data of {type_code!r} {resource_id} runs past the data")
            name = None
            if name_offset != -1:
                (name_length,) = _unpack(">B", resource_map, name_list_offset + name_offset, "name")
                start = name_list_offset + name_offset + 1
                if start + name_length > len(resource_map):
                    raise FormatError(f"name of {type_code!r} {resource_id} runs past the map")
                name = resource_map[start:start + name_length].decode("mac_roman")
            if (type_code, resource_id) in seen:
                raise FormatError(f"{type_code!r} {resource_id} appears twice")
            seen.add((type_code, resource_id))
            resources.append(Resource(type_code, resource_id, name, attributes,
                                      data[offset + 4:offset + 4 + length]))
    return resources


def pascal_string(blob):
    """The text of a Pascal string that fills the whole blob."""
    if not blob or blob[0] != len(blob) - 1:
        raise FormatError(f"not one Pascal string: {blob!r}")
    return blob[1:].decode("mac_roman")


def c_string(blob):
    """The text of a NUL-terminated string that fills the whole blob."""
    if not blob or blob[-1] != 0 or 0 in blob[:-1]:
        raise FormatError(f"not one C string: {blob!r}")
    return blob[:-1].decode("mac_roman")
