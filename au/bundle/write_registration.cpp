// Writes the bundle's Component Manager registration, Contents/Resources/
// Mavrel.rsrc: a resource file (the resource-fork format in an ordinary file,
// every integer big-endian) with the component's 'thng' record, the 'dlle'
// resource naming the entry, and the two 'STR ' texts the record points at.
// Everything it says comes from the product identity.
//
// Usage: mavrel_au_registration_writer OUTPUT   (exit 0, or 1 with a message)

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/identity.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void putU8(Bytes& out, std::uint32_t value) { out.push_back(static_cast<std::uint8_t>(value)); }
void putU16(Bytes& out, std::uint32_t value) {
    putU8(out, value >> 8);
    putU8(out, value);
}
void putU24(Bytes& out, std::uint32_t value) {
    putU8(out, value >> 16);
    putU16(out, value);
}
void putU32(Bytes& out, std::uint32_t value) {
    putU16(out, value >> 16);
    putU16(out, value);
}
void putS16(Bytes& out, std::int16_t value) { putU16(out, static_cast<std::uint16_t>(value)); }
void putS32(Bytes& out, std::int32_t value) { putU32(out, static_cast<std::uint32_t>(value)); }
void putPascal(Bytes& out, const std::string& text) {
    putU8(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

constexpr std::uint32_t code(const char (&text)[5]) { return mavrel::identity::fourCharCode(text); }

constexpr std::int16_t kResourceId = 1000;
constexpr std::int16_t kNameStringId = kResourceId;
constexpr std::int16_t kInfoStringId = kResourceId + 1;

// Registration flags and platform values of the extended 'thng' record.
constexpr std::int32_t kComponentDoAutoVersion = 0x01;
constexpr std::int32_t kComponentHasMultiplePlatforms = 0x08;
constexpr std::uint32_t kCmpThreadSafe = 0x10000000;  // opening is serialised by the entry
constexpr std::int16_t kPlatformX86_64NativeEntryPoint = 8;

// The 'thng' record, extended form, with one platform record: the x86-64 entry.
Bytes componentRecord() {
    Bytes out;
    putU32(out, mavrel::identity::kAuType);
    putU32(out, mavrel::identity::kAuSubtype);
    putU32(out, mavrel::identity::kAuManufacturer);
    putU32(out, 0);  // component flags
    putU32(out, 0);  // flags mask
    putU32(out, 0);  // code type: none, the platform record names the code
    putS16(out, 0);  // code ID
    putU32(out, code("STR "));
    putS16(out, kNameStringId);
    putU32(out, code("STR "));
    putS16(out, kInfoStringId);
    putU32(out, 0);  // icon type: none
    putS16(out, 0);  // icon ID
    putU32(out, mavrel::identity::kAuVersion);
    putS32(out, kComponentDoAutoVersion | kComponentHasMultiplePlatforms);
    putS16(out, 0);  // icon family ID
    putS32(out, 1);  // platform records
    putU32(out, kCmpThreadSafe);
    putU32(out, code("dlle"));
    putS16(out, kResourceId);
    putS16(out, kPlatformX86_64NativeEntryPoint);
    return out;
}

Bytes cString(const std::string& text) {
    Bytes out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

Bytes pascalString(const std::string& text) {
    Bytes out;
    putPascal(out, text);
    return out;
}

struct Resource {
    std::uint32_t type;
    std::int16_t id;
    std::string name;  // empty: none
    Bytes data;
};

// Resources of one type sit together, in the order given.
Bytes resourceFile(const std::vector<Resource>& resources) {
    constexpr std::uint32_t kDataOffset = 256;
    Bytes data;
    std::vector<std::uint32_t> dataOffsets;
    for (const Resource& resource : resources) {
        dataOffsets.push_back(static_cast<std::uint32_t>(data.size()));
        putU32(data, static_cast<std::uint32_t>(resource.data.size()));
        data.insert(data.end(), resource.data.begin(), resource.data.end());
    }

    std::vector<std::uint32_t> types;
    for (const Resource& resource : resources) {
        if (types.empty() || types.back() != resource.type) types.push_back(resource.type);
    }

    Bytes names;
    std::vector<std::int16_t> nameOffsets;
    for (const Resource& resource : resources) {
        if (resource.name.empty()) {
            nameOffsets.push_back(-1);
        } else {
            nameOffsets.push_back(static_cast<std::int16_t>(names.size()));
            putPascal(names, resource.name);
        }
    }

    constexpr std::uint32_t kTypeListOffset = 28;  // from the map's start
    const std::uint32_t typeListSize = 2 + 8 * static_cast<std::uint32_t>(types.size());
    const std::uint32_t referencesSize = 12 * static_cast<std::uint32_t>(resources.size());
    const std::uint32_t nameListOffset = kTypeListOffset + typeListSize + referencesSize;

    Bytes map(16, 0);  // the header's copy, filled below
    putU32(map, 0);
    putU16(map, 0);
    putU16(map, 0);  // file attributes
    putU16(map, kTypeListOffset);
    putU16(map, nameListOffset);

    putU16(map, static_cast<std::uint32_t>(types.size()) - 1);
    std::uint32_t referenceOffset = typeListSize;  // from the type list's count field
    for (std::uint32_t type : types) {
        std::uint32_t count = 0;
        for (const Resource& resource : resources) count += resource.type == type;
        putU32(map, type);
        putU16(map, count - 1);
        putU16(map, referenceOffset);
        referenceOffset += 12 * count;
    }
    for (std::uint32_t type : types) {
        for (std::size_t i = 0; i < resources.size(); ++i) {
            if (resources[i].type != type) continue;
            putS16(map, resources[i].id);
            putS16(map, nameOffsets[i]);
            putU8(map, 0);  // attributes
            putU24(map, dataOffsets[i]);
            putU32(map, 0);
        }
    }
    map.insert(map.end(), names.begin(), names.end());

    Bytes header;
    putU32(header, kDataOffset);
    putU32(header, kDataOffset + static_cast<std::uint32_t>(data.size()));
    putU32(header, static_cast<std::uint32_t>(data.size()));
    putU32(header, static_cast<std::uint32_t>(map.size()));
    for (std::size_t i = 0; i < header.size(); ++i) map[i] = header[i];

    Bytes file(kDataOffset, 0);
    for (std::size_t i = 0; i < header.size(); ++i) file[i] = header[i];
    file.insert(file.end(), data.begin(), data.end());
    file.insert(file.end(), map.begin(), map.end());
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 1;
    }
    namespace id = mavrel::identity;
    // Hosts list a component by this name, "Manufacturer: Name" by convention.
    const std::string listedName = std::string(id::kVendor) + ": " + id::kEffectName;
    const Bytes file = resourceFile({
        {code("thng"), kResourceId, id::kEffectName, componentRecord()},
        {code("dlle"), kResourceId, "", cString(id::kAuEntryName)},
        {code("STR "), kNameStringId, "", pascalString(listedName)},
        {code("STR "), kInfoStringId, "", pascalString(id::kDescription)},
    });

    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "%s: could not write the resource file\n", argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
