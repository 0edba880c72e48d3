/*
 * Holds the loaded module for the whole test run and gives the tests their class ids, seeded
 * effects and small conversions. The main program must call setModule before a test asks for the
 * module or factory, since both are read through the one stored pointer.
 */
#include "host_support.h"

#include <cstdlib>
#include <cstring>

#include "core/identity.h"

namespace conformance3 {

using namespace Steinberg;

namespace {

// A function-local static is built on first use, so it does not depend on the order in which files
// initialize their globals.
std::unique_ptr<Vst3Module>& current() {
    static std::unique_ptr<Vst3Module> module;
    return module;
}

namespace id = mavrel::identity;
const TUID kProcessor =
    INLINE_UID(id::kVst3ProcessorUid[0], id::kVst3ProcessorUid[1], id::kVst3ProcessorUid[2], id::kVst3ProcessorUid[3]);
const TUID kController = INLINE_UID(id::kVst3ControllerUid[0], id::kVst3ControllerUid[1], id::kVst3ControllerUid[2],
                                    id::kVst3ControllerUid[3]);

}  // namespace

// Passing null destroys the stored module, which lets main drop it before static destruction
// begins.
void setModule(std::unique_ptr<Vst3Module> module) { current() = std::move(module); }

Vst3Module& module() { return *current(); }

IPluginFactory* factory() { return current()->factory(); }

const TUID& processorCid() { return kProcessor; }

const TUID& controllerCid() { return kController; }

SeededPair makeSeededPair(unsigned seed, double rate, int32 sampleSize) {
    SeededPair pair;
    std::srand(seed);
    std::string error;
    pair.effect = Vst3Effect::create(factory(), error);
    EXPECT_TRUE(pair.effect) << error;
    // Seeds again so that both constructions start at the same point of the rand sequence. Code
    // that draws from rand between a seed and its construction would make the pair differ.
    std::srand(seed);
    pair.reference = mavrel::StereoProcessor();
    if (pair.effect) {
        EXPECT_TRUE(pair.effect->start(rate, 4096, sampleSize, error)) << error;
    }
    return pair;
}

std::vector<unsigned char> stateOf(Vst::IComponent* component) {
    MemoryStream stream;
    EXPECT_EQ(component->getState(&stream), kResultOk);
    return stream.bytes();
}

std::vector<unsigned char> bytesOf(float value) {
    std::vector<unsigned char> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// Fewer than four bytes give 0.0f, and bytes past the fourth are ignored.
float floatOf(const std::vector<unsigned char>& bytes) {
    float value = 0.0f;
    if (bytes.size() >= sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

std::string ascii(const char16* text) {
    std::string out;
    // Null gives an empty string, and text without a terminator stops after 1024 units.
    for (std::size_t i = 0; text != nullptr && text[i] != 0 && i < 1024; ++i) {
        out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    }
    return out;
}

}  // namespace conformance3
