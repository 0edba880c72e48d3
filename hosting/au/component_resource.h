#pragma once
// The Component Manager registration of a macOS component, read from its
// resource file (Contents/Resources/<name>.rsrc, a classic resource fork in
// a data fork): the first 'thng' resource's component description.

#include <cstdint>
#include <string>

namespace mavrel::hosting {

// What a component is, as its registration describes it (CoreServices'
// ComponentDescription).
struct ComponentDescriptionRecord {
    std::uint32_t type;
    std::uint32_t subtype;
    std::uint32_t manufacturer;
    std::uint32_t flags;
    std::uint32_t flagsMask;
};
static_assert(sizeof(ComponentDescriptionRecord) == 20, "ComponentDescription layout");

// False, with one line in `error`, when the file holds no readable 'thng'.
bool readComponentDescription(const std::string& path, ComponentDescriptionRecord& description,
                              std::string& error);

}  // namespace mavrel::hosting
