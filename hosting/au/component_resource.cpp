/*
 * Reads the whole resource file into memory and follows its offsets from header to map, type list,
 * reference and data. Reads go through a bounds-checked reader that remembers a failure, so
 * several values can be fetched before one test.
 */
#include "component_resource.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace mavrel::hosting {

namespace {

// Every integer in a resource file is big-endian.
struct Bytes {
    const std::vector<unsigned char>& file;
    bool bad = false;
    std::uint32_t at(std::size_t offset, unsigned width) {
        // The first test keeps the subtraction from wrapping. In a 10-byte file, offset 8 with
        // width 4 fails, as only 2 bytes remain.
        if (offset > file.size() || file.size() - offset < width) {
            bad = true;
            return 0;
        }
        std::uint32_t value = 0;
        for (unsigned i = 0; i < width; ++i) value = value << 8 | file[offset + i];
        return value;
    }
};

constexpr std::uint32_t kThng = 0x74686e67;  // 'thng'

}  // namespace

bool readComponentDescription(const std::string& path, ComponentDescriptionRecord& description,
                              std::string& error) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    // An empty file passes this test and fails at the first read below.
    if (!in && !in.eof()) {
        error = path + ": cannot read";
        return false;
    }
    Bytes b{file};
    const std::uint32_t dataOffset = b.at(0, 4);
    const std::uint32_t mapOffset = b.at(4, 4);
    const std::uint32_t typeList = mapOffset + b.at(std::size_t(mapOffset) + 24, 2);
    // The file stores the count minus one, so 0 means one type.
    const std::uint32_t types = b.at(typeList, 2) + 1;
    for (std::uint32_t t = 0; t < types && !b.bad; ++t) {
        // Entries of 8 bytes follow the 2-byte count: the second starts at typeList + 10.
        const std::size_t entry = typeList + 2 + 8 * std::size_t(t);
        if (b.at(entry, 4) != kThng) continue;
        const std::size_t reference = typeList + b.at(entry + 6, 2);
        // The data offset is the 3-byte field after the id, name offset and attribute byte.
        const std::size_t data = std::size_t(dataOffset) + b.at(reference + 5, 3);
        const std::uint32_t length = b.at(data, 4);
        if (b.bad || length < sizeof description) break;
        // Skips the 4-byte length. A file cut short here leaves partial values in description
        // although the result is false.
        description = {b.at(data + 4, 4), b.at(data + 8, 4), b.at(data + 12, 4), b.at(data + 16, 4),
                       b.at(data + 20, 4)};
        if (b.bad) break;
        return true;
    }
    error = path + ": no readable 'thng' resource";
    return false;
}

}  // namespace mavrel::hosting
