#pragma once
// What the VST3 conformance host shares between its tests: the bundle under
// test, plug-in objects made through its factory, and an effect paired with
// an engine processor holding the same noise words.

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/stereo_processor.h"
#include "hosting/vst3/host_objects.h"
#include "hosting/vst3/vst3_module.h"

namespace conformance3 {

using mavrel::hosting::MemoryStream;
using mavrel::hosting::ParameterChanges;
using mavrel::hosting::Vst3Effect;
using mavrel::hosting::Vst3Module;

void setModule(std::unique_ptr<Vst3Module> module);
Vst3Module& module();
Steinberg::IPluginFactory* factory();

// The class IDs the product's identity fixes, in the platform's byte order.
const Steinberg::TUID& processorCid();
const Steinberg::TUID& controllerCid();

// A reference-holding pointer to a plug-in object.
template <typename Interface>
class Ref {
public:
    Ref() = default;
    explicit Ref(Interface* p) : p_(p) {}
    ~Ref() { reset(); }
    Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = other.p_;
            other.p_ = nullptr;
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    void reset() {
        if (p_ != nullptr) p_->release();
        p_ = nullptr;
    }
    Interface* get() const { return p_; }
    Interface* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    Interface* p_ = nullptr;
};

// A new object of that class through the factory, asked for that interface.
template <typename Interface>
Ref<Interface> create(const Steinberg::TUID& cid) {
    void* object = nullptr;
    if (factory()->createInstance(cid, Interface::iid, &object) != Steinberg::kResultOk) return Ref<Interface>();
    return Ref<Interface>(static_cast<Interface*>(object));
}

// Another interface of the same object.
template <typename Interface, typename From>
Ref<Interface> query(From* object) {
    void* result = nullptr;
    if (object == nullptr || object->queryInterface(Interface::iid, &result) != Steinberg::kResultOk) {
        return Ref<Interface>();
    }
    return Ref<Interface>(static_cast<Interface*>(result));
}

// An effect and an engine processor with the same noise words: both seed
// from rand after srand(seed), and the module shares this host's rand (the
// process's on Linux, msvcrt.dll's on Windows).
struct SeededPair {
    std::unique_ptr<Vst3Effect> effect;
    mavrel::StereoProcessor reference;
};
// Started at the rate for the sample size (kSample32 or kSample64).
SeededPair makeSeededPair(unsigned seed, double rate, Steinberg::int32 sampleSize);

// The component's state, read back through getState.
std::vector<unsigned char> stateOf(Steinberg::Vst::IComponent* component);

// The 4 bytes of a float, in this machine's order.
std::vector<unsigned char> bytesOf(float value);
float floatOf(const std::vector<unsigned char>& bytes);

// A text of the interface, as ASCII (non-ASCII characters become '?').
std::string ascii(const Steinberg::char16* text);

}  // namespace conformance3
