// The VST module driven by call sequences read from the input: dispatcher
// requests with any index, value and option, parameters, chunks, program
// names, sample rates and blocks of audio in both precisions. Beyond "no
// crash", every answer is checked against what a host may rely on:
//  - texts: exactly their limit + 1 bytes written, the last a terminator,
//    nothing past them; indices without a parameter write nothing;
//  - the parameter reads back as last stored (setParameter as given, a
//    chunk bounded to 0..1), other indices read 0;
//  - a chunk is 4 bytes holding the value, stays as handed out until the next
//    getChunk, and restores to the bounded value;
//  - a block writes its frames and nothing else, and is finite whenever Freq
//    is a number and the rate at least 1 Hz, as long as every input so far
//    was finite within +-1 (NaN Freq blocks before it included).
//
// Input: a sequence of operations, each one selector byte followed by its
// arguments (little-endian); a short input reads zeros past its end.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "hosting/vst/vst_module.h"

namespace {

using mavrel::hosting::VstInstance;
using mavrel::hosting::VstModule;

using mavrel::fuzz::bitsOf;
using mavrel::fuzz::boundedRestore;
using mavrel::fuzz::check;
using mavrel::fuzz::fail;

class Reader : public mavrel::fuzz::Reader {
public:
    using mavrel::fuzz::Reader::Reader;
    // Mostly ordinary values, sometimes any bit pattern at all.
    float value() {
        const std::uint8_t kind = byte();
        if (kind < 160) return static_cast<float>(kind) / 159.0f;
        if (kind < 200) return rawFloat();
        static const float special[] = {NAN, INFINITY, -INFINITY, -0.0f, 1e30f, -1e30f, 1e-45f, 2.0f};
        return special[kind % 8];
    }
    std::int32_t index() {
        static const std::int32_t indices[] = {0, 0, 0, 1, -1, 2, INT32_MAX, INT32_MIN};
        return indices[byte() % 8];
    }
};

// What a correct instance must hold now.
struct Expected {
    float freq = 0.5f;
    std::string programName = "Default";
    float rate = 44100.0f;
    const unsigned char* chunk = nullptr;  // the last block handed out, and its bytes then
    unsigned char chunkBytes[4] = {};
    // Every sample so far finite within +-1. A huge finite sample leaves a
    // huge but finite lowpass, which the filter works off over many blocks;
    // only a state that is no longer finite starts again from zero.
    bool onlySaneInput = true;
};

constexpr unsigned char kUntouched = 0xA5;
constexpr std::size_t kTextBuffer = 512;

// A text request into a buffer of kUntouched bytes: `limit` is the text's
// limit, or 0 when nothing may be written. Answers what was written.
std::string requestText(VstInstance& plugin, VstInt32 opcode, VstInt32 index, std::size_t limit, VstIntPtr& answer) {
    std::vector<unsigned char> buffer(kTextBuffer, kUntouched);
    answer = plugin.dispatch(opcode, index, 0, buffer.data());
    std::size_t written = 0;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        if (buffer[i] != kUntouched) written = i + 1;
    }
    if (limit == 0) {
        check(written == 0, "a request with nothing to tell wrote into the buffer");
        return {};
    }
    check(written == limit + 1, "a text is not exactly its limit + 1 bytes");
    check(buffer[limit] == 0, "a text has no terminator at its limit");
    return std::string(reinterpret_cast<const char*>(buffer.data()));
}

void checkTexts(VstInstance& plugin, Reader& in, const Expected& expected) {
    VstIntPtr answer = 0;
    const std::int32_t index = in.index();
    switch (in.byte() % 8) {
        case 0:
            check(requestText(plugin, effGetProgramName, index, 24, answer) == expected.programName,
                  "program name differs from the one set");
            break;
        case 1: {
            const std::string name = requestText(plugin, effGetParamName, index, index == 0 ? 8 : 0, answer);
            check(index != 0 || name == "Freq", "parameter name");
            break;
        }
        case 2: requestText(plugin, effGetParamLabel, index, index == 0 ? 8 : 0, answer); break;
        case 3: {
            const std::string display = requestText(plugin, effGetParamDisplay, index, index == 0 ? 8 : 0, answer);
            check(index != 0 || display.size() == 8, "display is not 8 characters");
            break;
        }
        case 4:
            check(!requestText(plugin, effGetEffectName, index, 32, answer).empty() && answer == 1, "effect name");
            break;
        case 5:
            check(!requestText(plugin, effGetVendorString, index, 64, answer).empty() && answer == 1, "vendor");
            break;
        case 6:
            check(!requestText(plugin, effGetProductString, index, 64, answer).empty() && answer == 1, "product");
            break;
        default: requestText(plugin, effGetProgramNameIndexed, index, 0, answer); break;
    }
}

void setProgramName(VstInstance& plugin, Reader& in, Expected& expected) {
    const std::size_t length = in.byte() % 40;
    const bool terminated = length < 24 || in.byte() % 4 != 0;
    // Exactly the bytes a host hands over: ASan sees any read past them.
    std::vector<char> text(length + (terminated ? 1 : 0));
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(1 + in.byte() % 255);
    if (terminated) text[length] = '\0';
    plugin.dispatch(effSetProgramName, 0, 0, text.data());
    expected.programName.assign(text.data(), length < 24 ? length : 24);
}

void setChunk(VstInstance& plugin, Reader& in, Expected& expected) {
    static const VstIntPtr sizes[] = {4, 4, 4, 8, 0, 3, -1, INT32_MAX};
    const VstIntPtr size = sizes[in.byte() % 8];
    const float value = in.value();
    const bool null = in.byte() % 16 == 0;
    std::vector<unsigned char> bytes(8);
    std::memcpy(bytes.data(), &value, 4);
    std::memcpy(bytes.data() + 4, &value, 4);
    // Only the first 4 bytes may be read, however large the size.
    const std::size_t held = size >= 8 ? 8 : 4;
    std::vector<unsigned char> host(bytes.begin(), bytes.begin() + held);
    check(plugin.dispatch(effSetChunk, in.byte() & 1, size, null ? nullptr : host.data()) == 0, "setChunk answer");
    if (!null && size >= 4) expected.freq = boundedRestore(value);
}

void getChunk(VstInstance& plugin, Reader& in, Expected& expected) {
    void* block = nullptr;
    const VstIntPtr size = plugin.dispatch(effGetChunk, in.byte() & 1, 0, &block);
    check(size == 4 && block != nullptr, "getChunk is not a 4-byte block");
    check(std::memcmp(block, &expected.freq, 4) == 0, "chunk does not hold the value");
    expected.chunk = static_cast<const unsigned char*>(block);
    std::memcpy(expected.chunkBytes, block, 4);
    check(plugin.dispatch(effGetChunk, 0, 0, nullptr) == 0, "getChunk with nowhere to put the address");
    if (in.byte() % 4 == 0) {  // round trip through a copy, as a host restores a project
        unsigned char copy[4];
        std::memcpy(copy, block, 4);
        plugin.dispatch(effSetChunk, 0, 4, copy);
        expected.freq = boundedRestore(expected.freq);
        check(bitsOf(plugin.getParameter(0)) == bitsOf(expected.freq), "chunk round trip");
    }
}

template <typename Sample>
void processBlock(VstInstance& plugin, Reader& in, Expected& expected) {
    static const std::int32_t sizes[] = {1, 2, 16, 64, 256, 512, 1000, 0, -1, 4096};
    const std::int32_t frames = sizes[in.byte() % 10];
    const std::size_t n = frames > 0 ? static_cast<std::size_t>(frames) : 0;
    constexpr std::size_t kGuard = 8;
    const Sample guard = static_cast<Sample>(-12345.0);
    std::vector<Sample> input[2], output[2];
    bool saneInput = true;
    const std::uint8_t style = in.byte();
    for (int c = 0; c < 2; ++c) {
        input[c].assign(n + kGuard, guard);
        output[c].assign(n + kGuard, guard);
        for (std::size_t i = 0; i < n; ++i) {
            Sample x;
            if (style % 4 == 0 && i % 64 == 0) {
                x = static_cast<Sample>(in.rawFloat());  // any pattern now and then
            } else if (style % 4 == 1) {
                x = 0;  // silence: the noise path
            } else {
                x = static_cast<Sample>(std::sin(0.01 * static_cast<double>(i * (style + 1) + c)) * 0.9);
            }
            input[c][i] = x;
            saneInput = saneInput && std::isfinite(x) && std::fabs(x) <= 1;
        }
    }
    const bool inPlace = in.byte() % 3 == 0;
    const std::vector<Sample> given[2] = {input[0], input[1]};
    Sample* inputs[2] = {input[0].data(), input[1].data()};
    Sample* outputs[2] = {inPlace ? input[0].data() : output[0].data(), inPlace ? input[1].data() : output[1].data()};
    if constexpr (sizeof(Sample) == 4) plugin.processReplacing(inputs, outputs, frames);
    else plugin.processDoubleReplacing(inputs, outputs, frames);

    for (int c = 0; c < 2; ++c) {
        for (std::size_t i = n; i < n + kGuard; ++i) {
            check(input[c][i] == guard && output[c][i] == guard, "written past the block");
        }
        if (!inPlace) {
            check(std::memcmp(input[c].data(), given[c].data(), n * sizeof(Sample)) == 0, "input buffer written");
        }
    }
    if (frames <= 0) {
        for (int c = 0; c < 2; ++c) {
            for (std::size_t i = 0; i < kGuard; ++i) check(output[c][i] == guard, "an empty block wrote");
        }
        return;
    }
    // A NaN Freq makes both states NaN, which the next block resets: it
    // spoils only its own blocks.
    const bool saneSettings = !std::isnan(expected.freq) && expected.rate >= 1.0f;
    expected.onlySaneInput = expected.onlySaneInput && saneInput;
    if (saneSettings && expected.onlySaneInput) {
        for (int c = 0; c < 2; ++c) {
            for (std::size_t i = 0; i < n; ++i) check(std::isfinite(outputs[c][i]), "not finite with sane settings");
        }
    }
}

void otherRequest(VstInstance& plugin, Reader& in) {
    // Requests that take no pointer of a special kind; a zeroed buffer where
    // one is read or written.
    static const VstInt32 opcodes[] = {effSetProgram,
                                       effGetProgram,
                                       effGetVu,
                                       effEditGetRect,
                                       effEditClose,
                                       effEditIdle,
                                       effIdentify,
                                       effCanBeAutomated,
                                       effGetPlugCategory,
                                       effOfflineNotify,
                                       effProcessVarIo,
                                       effSetBypass,
                                       effGetVendorVersion,
                                       effVendorSpecific,
                                       effGetTailSize,
                                       effGetVstVersion,
                                       effEditKeyDown,
                                       effGetCurrentMidiProgram,
                                       effHasMidiProgramsChanged,
                                       effBeginSetProgram,
                                       effEndSetProgram,
                                       effStartProcess,
                                       effStopProcess,
                                       effSetTotalSampleToProcess,
                                       effSetPanLaw,
                                       effSetProcessPrecision,
                                       effGetNumMidiInputChannels,
                                       90,
                                       -1};
    const VstInt32 opcode = opcodes[in.byte() % (sizeof opcodes / sizeof opcodes[0])];
    std::vector<unsigned char> buffer(256, 0);
    plugin.dispatch(opcode, static_cast<VstInt32>(in.word()),
                    static_cast<VstIntPtr>(static_cast<std::int32_t>(in.word())),
                    in.byte() & 1 ? buffer.data() : nullptr, in.rawFloat());
}

void canDo(VstInstance& plugin, Reader& in) {
    static const char* known[] = {"plugAsChannelInsert", "plugAsSend", "x2in2out"};
    const std::uint8_t pick = in.byte();
    if (pick < 3) {
        check(plugin.dispatch(effCanDo, 0, 0, const_cast<char*>(known[pick])) == 1, "a known capability refused");
        return;
    }
    std::string text;
    for (std::size_t i = 0, n = pick % 32; i < n; ++i) text.push_back(static_cast<char>(1 + in.byte() % 255));
    for (const char* k : known) {
        if (text == k) return;
    }
    check(plugin.dispatch(effCanDo, 0, 0, text.data()) == -1, "an unknown capability accepted");
    check(plugin.dispatch(effCanDo, 0, 0, nullptr) == -1, "canDo without a text");
}

std::unique_ptr<VstModule> loaded;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string error;
    loaded = VstModule::load(MAVREL_VST_PLUGIN, error);
    if (!loaded) {
        std::fprintf(stderr, "cannot load %s: %s\n", MAVREL_VST_PLUGIN, error.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto plugin = VstInstance::create(loaded->entry());
    check(plugin != nullptr, "no instance");
    plugin->open();
    plugin->setSampleRate(44100.0f);
    plugin->resume();
    Reader in(data, size);
    Expected expected;
    for (int op = 0; op < 512 && !in.done(); ++op) {
        switch (in.byte() % 13) {
            case 0: {
                const std::int32_t index = in.index();
                const float value = in.value();
                plugin->setParameter(index, value);
                if (index == 0) expected.freq = value;
                break;
            }
            case 1: {
                const std::int32_t index = in.index();
                const float got = plugin->getParameter(index);
                check(bitsOf(got) == bitsOf(index == 0 ? expected.freq : 0.0f), "parameter reads back differently");
                break;
            }
            case 2: setChunk(*plugin, in, expected); break;
            case 3: getChunk(*plugin, in, expected); break;
            case 4: checkTexts(*plugin, in, expected); break;
            case 5: setProgramName(*plugin, in, expected); break;
            case 6: {
                static const float rates[] = {44100.0f, 48000.0f, 8000.0f, 1.0f, 0.0f, -1.0f, NAN, 1e-45f};
                const std::uint8_t pick = in.byte();
                const float rate = pick < 200 ? rates[pick % 8] : in.rawFloat();
                plugin->setSampleRate(rate);
                if (std::isfinite(rate) && rate > 0.0f) expected.rate = rate;
                break;
            }
            case 7: plugin->setBlockSize(static_cast<VstInt32>(in.word())); break;
            case 8: plugin->dispatch(effMainsChanged, 0, in.byte() & 1); break;
            case 9: processBlock<float>(*plugin, in, expected); break;
            case 10: processBlock<double>(*plugin, in, expected); break;
            case 11: canDo(*plugin, in); break;
            default: otherRequest(*plugin, in); break;
        }
        if (expected.chunk != nullptr) {
            check(std::memcmp(expected.chunk, expected.chunkBytes, 4) == 0, "a chunk changed before the next getChunk");
        }
    }
    return 0;
}
