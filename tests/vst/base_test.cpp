// The VST 2.4 base classes seen from a plug-in that records what reaches its
// overrides: the arguments the dispatcher hands over, the host values it
// keeps or refuses, and the MIDI request of resume. The plug-in itself
// (Mavrel) leaves most of these unseen: it ignores the preset flag, has no
// programs, reads no block size and never receives MIDI.

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/vst2/audioeffect.h"

namespace {

constexpr VstIntPtr kIntPtrMax = std::numeric_limits<VstIntPtr>::max();
constexpr VstIntPtr kIntPtrMin = std::numeric_limits<VstIntPtr>::min();

std::vector<VstInt32> midiRequests;

VstIntPtr VSTCALLBACK recordingHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr value, void*, float) {
    if (opcode == audioMasterWantMidi) midiRequests.push_back(static_cast<VstInt32>(value));
    return 0;
}

class Probe : public AudioEffectX {
public:
    explicit Probe(VstInt32 programs = 0) : AudioEffectX(recordingHost, programs, 1) {}

    VstInt32 getChunk(void** data, bool isPreset) override {
        *data = block;
        preset = isPreset;
        return 4;
    }
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override {
        chunkData = data;
        chunkSize = byteSize;
        preset = isPreset;
        return 7;
    }
    bool getEffectName(char*) override { return answerText(); }
    bool getVendorString(char*) override { return answerText(); }
    bool getProductString(char*) override { return answerText(); }
    VstInt32 canDo(char* text) override {
        askedCanDo = text != nullptr ? text : "(null)";
        return canDoAnswer;
    }

    // Dispatches the way a host does, through the record.
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) {
        return getAeffect()->dispatcher(getAeffect(), opcode, index, value, ptr, opt);
    }

    bool answerText() {
        ++textCalls;
        return true;
    }

    unsigned char block[4] = {};
    void* chunkData = nullptr;
    VstInt32 chunkSize = -99;
    bool preset = false;
    int textCalls = 0;
    std::string askedCanDo;
    VstInt32 canDoAnswer = -1;
};

// Closes through the record, as a host does; the base deletes the instance.
struct Closer {
    void operator()(Probe* p) const { p->dispatch(effClose); }
};
using ProbePtr = std::unique_ptr<Probe, Closer>;

TEST(Base, ChunkRequestsHandOverPresetFlagAndBoundedSize) {
    ProbePtr probe(new Probe);
    const struct {
        VstIntPtr value;
        VstInt32 size;
    } sizes[] = {
        {4, 4},
        {0, 0},
        {-1, 0},
        {INT32_MIN, 0},
        {kIntPtrMin, 0},
        {INT32_MAX, INT32_MAX},
        {kIntPtrMax, INT32_MAX},
#if INTPTR_MAX > INT32_MAX
        {(VstIntPtr{1} << 32) + 2, INT32_MAX},  // must not wrap to 2
#endif
    };
    unsigned char data[8] = {};
    for (const auto& c : sizes) {
        EXPECT_EQ(probe->dispatch(effSetChunk, 0, c.value, data), 7) << c.value;
        EXPECT_EQ(probe->chunkSize, c.size) << c.value;
        EXPECT_EQ(probe->chunkData, data);
    }
    EXPECT_EQ(probe->dispatch(effSetChunk, 0, 4, nullptr), 7);  // the plug-in decides about null
    EXPECT_EQ(probe->chunkData, nullptr);

    for (VstInt32 index : {0, 1, -1, INT32_MIN, INT32_MAX}) {
        probe->dispatch(effSetChunk, index, 4, data);
        EXPECT_EQ(probe->preset, index != 0) << index;
        void* out = nullptr;
        EXPECT_EQ(probe->dispatch(effGetChunk, index, 0, &out), 4);
        EXPECT_EQ(out, probe->block);
        EXPECT_EQ(probe->preset, index != 0) << index;
    }
    EXPECT_EQ(probe->dispatch(effGetChunk, 1, 0, nullptr), 0);  // nowhere to put the address
}

// Rates that are not positive finite numbers and sizes that are no block
// size are host faults: the last good value stays.
TEST(Base, SampleRateAndBlockSizeKeepTheLastGoodValue) {
    ProbePtr probe(new Probe);
    EXPECT_EQ(probe->getSampleRate(), 44100.0f);
    EXPECT_EQ(probe->getBlockSize(), 1024);
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float rate;
        float kept;
    } rates[] = {{48000.0f, 48000.0f},  {std::numeric_limits<float>::quiet_NaN(), 48000.0f},
                 {inf, 48000.0f},       {-inf, 48000.0f},
                 {0.0f, 48000.0f},      {-0.0f, 48000.0f},
                 {-44100.0f, 48000.0f}, {8000.0f, 8000.0f},
                 {1e-45f, 1e-45f},      {3.4e38f, 3.4e38f}};
    for (const auto& c : rates) {
        EXPECT_EQ(probe->dispatch(effSetSampleRate, 0, 0, nullptr, c.rate), 0);
        EXPECT_EQ(probe->getSampleRate(), c.kept) << c.rate;
    }
    const struct {
        VstIntPtr size;
        VstInt32 kept;
    } sizes[] = {
        {512, 512},
        {0, 512},
        {-1, 512},
        {kIntPtrMin, 512},
        {1, 1},
        {INT32_MAX, INT32_MAX},
        {64, 64},
#if INTPTR_MAX > INT32_MAX
        {(VstIntPtr{1} << 32) + 256, 64},
        {kIntPtrMax, 64},  // would wrap to 256 and -1
#endif
    };
    for (const auto& c : sizes) {
        EXPECT_EQ(probe->dispatch(effSetBlockSize, 0, c.size), 0);
        EXPECT_EQ(probe->getBlockSize(), c.kept) << c.size;
    }
}

TEST(Base, ProgramNumberStaysBelowTheProgramCount) {
    ProbePtr probe(new Probe(3));
    const struct {
        VstIntPtr program;
        VstIntPtr current;
    } cases[] = {{2, 2}, {3, 2}, {-1, 2}, {0, 0}, {kIntPtrMax, 0}, {kIntPtrMin, 0}, {1, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(probe->dispatch(effSetProgram, 0, c.program), 0);
        EXPECT_EQ(probe->dispatch(effGetProgram), c.current) << c.program;
    }
}

// A host that passes no buffer gets 0 and the plug-in is not asked.
TEST(Base, IdentityTextsNeedABuffer) {
    ProbePtr probe(new Probe);
    char text[65] = {};
    for (VstInt32 opcode : {effGetEffectName, effGetVendorString, effGetProductString}) {
        probe->textCalls = 0;
        EXPECT_EQ(probe->dispatch(opcode, 0, 0, nullptr), 0) << opcode;
        EXPECT_EQ(probe->textCalls, 0) << opcode;
        EXPECT_EQ(probe->dispatch(opcode, 0, 0, text), 1) << opcode;
        EXPECT_EQ(probe->textCalls, 1) << opcode;
    }
}

// Resume asks the plug-in's own canDo, and asks the host for MIDI events
// only when the answer is 1; suspend asks nothing.
TEST(Base, ResumeRequestsMidiOnlyForAYes) {
    for (VstInt32 answer : {1, 0, -1, 2}) {
        ProbePtr probe(new Probe);
        probe->canDoAnswer = answer;
        midiRequests.clear();
        EXPECT_EQ(probe->dispatch(effMainsChanged, 0, 0), 0);
        EXPECT_TRUE(probe->askedCanDo.empty());
        EXPECT_EQ(probe->dispatch(effMainsChanged, 0, 1), 0);
        EXPECT_EQ(probe->askedCanDo, "receiveVstMidiEvent");
        EXPECT_EQ(midiRequests, answer == 1 ? std::vector<VstInt32>{1} : std::vector<VstInt32>{}) << answer;
    }
}

// Overrides that throw: nothing reaches the host's C code, which could not
// unwind it; the entry answers 0 (0.0 for a parameter read).
class Thrower : public AudioEffectX {
public:
    Thrower() : AudioEffectX(recordingHost, 0, 1) {}
    void processReplacing(float**, float**, VstInt32) override { throw 1; }
    void processDoubleReplacing(double**, double**, VstInt32) override { throw 1; }
    void setParameter(VstInt32, float) override { throw 1; }
    float getParameter(VstInt32) override { throw 1; }
    VstInt32 getVendorVersion() override { throw 1; }
};

TEST(Base, ExceptionsStopAtTheRecordsEntries) {
    AEffect* e = (new Thrower)->getAeffect();
    float f[4] = {};
    double d[4] = {};
    float* fc[2] = {f, f};
    double* dc[2] = {d, d};
    EXPECT_NO_THROW(e->processReplacing(e, fc, fc, 4));
    EXPECT_NO_THROW(e->processDoubleReplacing(e, dc, dc, 4));
    EXPECT_NO_THROW(e->setParameter(e, 0, 0.5f));
    float value = -1.0f;
    EXPECT_NO_THROW(value = e->getParameter(e, 0));
    EXPECT_EQ(value, 0.0f);
    VstIntPtr answer = -1;
    EXPECT_NO_THROW(answer = e->dispatcher(e, effGetVendorVersion, 0, 0, nullptr, 0.0f));
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f), 1);
}

}  // namespace
