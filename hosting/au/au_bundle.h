#pragma once
// A macOS Audio Unit bundle's executable (Mavrel.component/Contents/MacOS/
// Mavrel) loaded into this Linux process by the Mach-O loader, its imports
// bound to the platform under it (hosting/macho) and to this library's
// Component Manager: SetComponentInstanceStorage, GetComponentInstanceStorage,
// GetComponentInfo (answered from the bundle's own registration resource,
// Contents/Resources/<executable>.rsrc) and AudioUnitRender.

#include <memory>
#include <string>

#include "component_resource.h"
#include "hosting/macho/macho_image.h"

namespace mavrel::hosting {

class AuBundle {
public:
    // Null, with one line in `error`, when the executable or its resource
    // cannot be loaded (an import the platform does not offer is named).
    static std::unique_ptr<AuBundle> load(const std::string& executable, std::string& error);
    ~AuBundle();
    AuBundle(const AuBundle&) = delete;
    AuBundle& operator=(const AuBundle&) = delete;

    const macho::Image& image() const { return *image_; }
    const ComponentDescriptionRecord& description() const { return description_; }

private:
    AuBundle() = default;
    std::unique_ptr<macho::Image> image_;
    ComponentDescriptionRecord description_{};
};

// What an Audio Unit bundle's imports bind to, by library install name and
// symbol; null for what is not offered.
const void* auBundleImport(const std::string& library, const std::string& symbol);

// True when the file starts as a 64-bit Mach-O image does.
bool isMachO(const std::string& path);

}  // namespace mavrel::hosting
