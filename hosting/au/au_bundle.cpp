/*
 * Loads a bundle in two steps, registration resource first and image second, and lists it so that
 * a component asking for its own information can be answered. The lookup starts from the instance,
 * takes its entry address and finds the loaded image that contains it. The list holds plain
 * pointers under bundlesMutex: load adds a bundle once it is complete, and the destructor removes
 * it before the image goes.
 */
#include "au_bundle.h"

#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "hosting/macho/core_foundation.h"
#include "host_instance.h"
#include "hosting/macho/macho_format.h"
#include "hosting/macho/platform.h"

namespace mavrel::hosting {

namespace {

constexpr const char* kCoreServices =
    "/System/Library/Frameworks/CoreServices.framework/Versions/A/CoreServices";
constexpr const char* kAudioToolbox =
    "/System/Library/Frameworks/AudioToolbox.framework/Versions/A/AudioToolbox";
constexpr OSErr kParamErr = -50;
constexpr OSErr kInvalidComponentId = -3000;

std::mutex bundlesMutex;
// Never destroyed: bundles held in static storage unload at exit after it.
std::vector<const AuBundle*>& bundles() {
    static auto* loaded = new std::vector<const AuBundle*>();
    return *loaded;
}

// The registration of the bundle whose entry serves the instance. Names,
// information texts and icons are not offered: the component asks for none.
OSErr getComponentInfo(ComponentInstance component, ComponentDescriptionRecord* description,
                       void* name, void* info, void* icon) {
    if (description == nullptr || name != nullptr || info != nullptr || icon != nullptr)
        return kParamErr;
    if (component == nullptr) return kInvalidComponentId;
    const auto entry = reinterpret_cast<std::uintptr_t>(recordOf(component)->entry);
    // Held until the description is copied, since the destructor needs the same mutex to take a
    // bundle off the list.
    std::lock_guard<std::mutex> lock(bundlesMutex);
    for (const AuBundle* bundle : bundles()) {
        if (bundle->image().containsAddress(entry)) {
            *description = bundle->description();
            return 0;
        }
    }
    // An entry outside the listed images, such as one from a dlopen module, ends here.
    return kInvalidComponentId;
}

}  // namespace

// Names are compared exactly: the library by its full install path, the symbol with its leading
// underscore.
const void* auBundleImport(const std::string& library, const std::string& symbol) {
    if (library == macho::kLibSystem) return macho::libSystemImport(symbol);
    if (library == macho::kCoreFoundation) return macho::cf::coreFoundationImport(symbol);
    if (library == kCoreServices) {
        if (symbol == "_SetComponentInstanceStorage")
            return reinterpret_cast<const void*>(&SetComponentInstanceStorage);
        if (symbol == "_GetComponentInstanceStorage")
            return reinterpret_cast<const void*>(&GetComponentInstanceStorage);
        if (symbol == "_GetComponentInfo") return reinterpret_cast<const void*>(&getComponentInfo);
    }
    if (library == kAudioToolbox && symbol == "_AudioUnitRender") {
        return reinterpret_cast<const void*>(&AudioUnitRender);
    }
    return nullptr;
}

namespace {

// <bundle>/Contents/MacOS/<name> -> <bundle>/Contents/Resources/<name>.rsrc
std::string resourcePath(const std::string& executable) {
    // For a/MacOS/Mavrel the result is a/MacOS/../Resources/Mavrel.rsrc; a bare Mavrel counts as
    // lying in the current folder.
    const std::size_t slash = executable.rfind('/');
    const std::string name = slash == std::string::npos ? executable : executable.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "." : executable.substr(0, slash);
    return folder + "/../Resources/" + name + ".rsrc";
}

}  // namespace

bool isMachO(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::uint32_t magic = 0;
    in.read(reinterpret_cast<char*>(&magic), sizeof magic);
    // A file that cannot be opened or has fewer than four bytes fails the read and gives false, so
    // AuModule::load passes it to dlopen, whose message then reports it.
    return in && magic == macho::kMagic64;
}

std::unique_ptr<AuBundle> AuBundle::load(const std::string& executable, std::string& error) {
    std::unique_ptr<AuBundle> bundle(new AuBundle());
    if (!readComponentDescription(resourcePath(executable), bundle->description_, error))
        return nullptr;
    bundle->image_ = macho::Image::load(executable, auBundleImport, error);
    if (!bundle->image_) return nullptr;
    std::lock_guard<std::mutex> lock(bundlesMutex);
    bundles().push_back(bundle.get());
    return bundle;
}

AuBundle::~AuBundle() {
    {
        // The inner scope ends the lock before the image is released, so code run by the unloading
        // can still call getComponentInfo without blocking on a mutex its own thread holds.
        std::lock_guard<std::mutex> lock(bundlesMutex);
        auto& loaded = bundles();
        for (auto i = loaded.begin(); i != loaded.end(); ++i) {
            if (*i == this) {
                loaded.erase(i);
                break;
            }
        }
    }
    image_.reset();
}

}  // namespace mavrel::hosting
