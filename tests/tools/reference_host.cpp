/*
 * Runs samples directly through the VST and Audio Unit hosting classes, giving tests an output
 * that does not come from the tool. Both paths load the module, seed rand(), create one instance,
 * configure it and then step through the samples in blocks. The two VST overloads share one
 * template and differ in the sample type, while the Audio Unit path pulls its input through a
 * callback whose read position the render loop sets. Results replace the caller's samples, and a
 * failure returns false with a message in error.
 */
#include "reference_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hosting/vst/vst_module.h"
#if MAVREL_HAVE_AU_HOSTING
#include "hosting/au/au_host.h"
#endif

namespace mavrel::test {
namespace {

// The size of left sets the length, so right must hold at least as many samples. A block of 0
// would never advance pos.
template <typename T>
bool run(const std::string& path, unsigned seed, double rate, float freq, int block, std::vector<T>& left,
         std::vector<T>& right, std::string& error) {
    auto module = hosting::VstModule::load(path, error);
    if (!module) return false;
    // Seeded between load and creation, so rand() values drawn while the instance is created
    // follow from seed, whatever the load drew.
    std::srand(seed);
    auto plugin = hosting::VstInstance::create(module->entry());
    if (!plugin) {
        error = "no instance from " + path;
        return false;
    }
    plugin->open();
    plugin->setSampleRate(static_cast<float>(rate));
    plugin->setBlockSize(block);
    plugin->resume();
    plugin->setParameter(0, freq);
    std::vector<T> outL(left.size()), outR(right.size());
    for (std::size_t pos = 0; pos < left.size(); pos += static_cast<std::size_t>(block)) {
        // The last call is short when the length is no multiple of block: 1000 samples in blocks
        // of 512 make calls of 512 and 488.
        const int frames = static_cast<int>(std::min<std::size_t>(block, left.size() - pos));
        T* in[2] = {left.data() + pos, right.data() + pos};
        T* out[2] = {outL.data() + pos, outR.data() + pos};
        // The branch not taken is discarded at compile time, so float pointers never meet the
        // double call.
        if constexpr (std::is_same_v<T, float>) {
            plugin->processReplacing(in, out, frames);
        } else {
            plugin->processDoubleReplacing(in, out, frames);
        }
    }
    plugin->suspend();
    plugin.reset();
    // The caller's vectors change only here, so an earlier failure leaves them as they were.
    left = std::move(outL);
    right = std::move(outR);
    return true;
}

}  // namespace

bool vstReference(const std::string& path, unsigned seed, double rate, float freq, int block, std::vector<float>& left,
                  std::vector<float>& right, std::string& error) {
    return run(path, seed, rate, freq, block, left, right, error);
}

bool vstReference(const std::string& path, unsigned seed, double rate, float freq, int block, std::vector<double>& left,
                  std::vector<double>& right, std::string& error) {
    return run(path, seed, rate, freq, block, left, right, error);
}

#if MAVREL_HAVE_AU_HOSTING
namespace {

struct Source {
    const std::vector<std::vector<float>>* channels;
    std::size_t position;
};

// The unit calls this from inside render. It copies from the current position without moving it, 4
// bytes per float sample.
OSStatus supplyInput(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                     AudioBufferList* data) {
    auto* source = static_cast<Source*>(refCon);
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
        std::memcpy(data->mBuffers[c].mData, (*source->channels)[c].data() + source->position, frames * 4);
    }
    return noErr;
}

}  // namespace

bool auReference(const std::string& path, unsigned seed, double rate, float freq, int block,
                 std::vector<std::vector<float>>& channels, std::string& error) {
    auto module = hosting::AuModule::load(path, "MavrelEntry", error);
    if (!module) return false;
    std::srand(seed);
    OSStatus status = noErr;
    auto unit = hosting::AuInstance::open(module->entry(), status);
    if (!unit) {
        error = "open answered " + std::to_string(status);
        return false;
    }
    const UInt32 count = static_cast<UInt32>(channels.size());
    // The callback reads this copy, because channels is overwritten with output slice by slice.
    const std::vector<std::vector<float>> input = channels;
    Source source{&input, 0};
    // The sequence in the loader's outline: parameter before initialisation,
    // output buffers supplied by the unit.
    if (unit->setStreamFormat(kAudioUnitScope_Input, hosting::floatFormat(rate, count, false)) != noErr ||
        unit->setStreamFormat(kAudioUnitScope_Output, hosting::floatFormat(rate, count, false)) != noErr ||
        unit->setMaximumFramesPerSlice(static_cast<UInt32>(block)) != noErr ||
        unit->setParameter(0, kAudioUnitScope_Global, 0, freq) != noErr ||
        unit->setRenderCallback(&supplyInput, &source) != noErr || unit->initialize() != noErr) {
        error = "the unit refused its configuration";
        return false;
    }
    const std::size_t frames = input.empty() ? 0 : input[0].size();
    for (std::size_t pos = 0; pos < frames; pos += static_cast<std::size_t>(block)) {
        const UInt32 n = static_cast<UInt32>(std::min<std::size_t>(block, frames - pos));
        hosting::BufferList out(count);
        // A null buffer asks the unit for its own memory, so the result is copied out below before
        // the next slice.
        for (UInt32 c = 0; c < count; ++c) out.set(c, 1, nullptr, 0);
        AudioTimeStamp stamp{};
        stamp.mSampleTime = static_cast<Float64>(pos);
        stamp.mFlags = kAudioTimeStampSampleTimeValid;
        AudioUnitRenderActionFlags flags = 0;
        // Must be set before render, which reads it through the callback.
        source.position = pos;
        if (unit->render(&flags, &stamp, 0, n, out.get()) != noErr) {
            error = "render failed";
            return false;
        }
        for (UInt32 c = 0; c < count; ++c) {
            std::memcpy(channels[c].data() + pos, out.get()->mBuffers[c].mData, n * 4);
        }
    }
    unit->uninitialize();
    return true;
}
#endif

}  // namespace mavrel::test
