// The instance's record and every dispatcher answer, read as a host reads
// them: texts into guarded buffers, so that each byte written is seen.

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_support.h"

namespace conformance {
namespace {

class Dispatcher : public testing::Test {
protected:
    void SetUp() override {
        hostCalls().clear();
        plugin = makeInstance();
        ASSERT_TRUE(plugin);
    }
    std::unique_ptr<VstInstance> plugin;
};

TEST_F(Dispatcher, RecordHoldsExactlyTheAnnouncedSettings) {
    const AEffect& e = *plugin->effect();
    EXPECT_EQ(e.magic, 0x56737450);  // 'VstP'
    EXPECT_NE(e.dispatcher, nullptr);
    EXPECT_NE(e.process, nullptr);
    EXPECT_NE(e.setParameter, nullptr);
    EXPECT_NE(e.getParameter, nullptr);
    EXPECT_NE(e.processReplacing, nullptr);
    EXPECT_NE(e.processDoubleReplacing, nullptr);
    EXPECT_EQ(e.numPrograms, 0);
    EXPECT_EQ(e.numParams, 1);
    EXPECT_EQ(e.numInputs, 2);
    EXPECT_EQ(e.numOutputs, 2);
    // Replacing, program chunks, double replacing; no editor, no synth, nothing else.
    EXPECT_EQ(e.flags, effFlagsCanReplacing | effFlagsProgramChunks | effFlagsCanDoubleReplacing);
    EXPECT_EQ(e.flags, 0x1030);
    EXPECT_EQ(e.resvd1, 0);
    EXPECT_EQ(e.resvd2, 0);
    EXPECT_EQ(e.initialDelay, 0);
    EXPECT_EQ(e.realQualities, 0);
    EXPECT_EQ(e.offQualities, 0);
    EXPECT_EQ(e.ioRatio, 1.0f);
    EXPECT_NE(e.object, nullptr);
    EXPECT_EQ(e.user, nullptr);
    EXPECT_EQ(e.uniqueID, 1803183223);  // 'kzdw'
    EXPECT_EQ(e.version, 1);
    for (char c : e.future) EXPECT_EQ(c, 0);
}

// The bounded copy: the text, zeros up to the limit, a terminator at the
// limit, and not one byte further.
struct IdentityText {
    VstInt32 opcode;
    const char* text;
    std::size_t limit;
};

TEST_F(Dispatcher, IdentityTextsWriteExactlyTheirLimit) {
    const IdentityText cases[] = {
        {effGetEffectName, "Mavrel", 32},
        {effGetVendorString, "quorlix", 64},
        {effGetProductString, "quorlix Mavrel", 64},
    };
    for (const IdentityText& c : cases) {
        const Written w = dispatchText(*plugin, c.opcode);
        EXPECT_EQ(w.answer, 1) << c.text;
        EXPECT_EQ(w.count, c.limit + 1) << c.text;
        EXPECT_EQ(w.text(), c.text);
        for (std::size_t i = std::strlen(c.text); i < w.count; ++i) EXPECT_EQ(w.bytes[i], 0) << c.text << " at " << i;
    }
}

TEST_F(Dispatcher, NumbersAndBaseAnswers) {
    EXPECT_EQ(plugin->dispatch(effGetVendorVersion), 1000);
    EXPECT_EQ(plugin->dispatch(effGetPlugCategory), kPlugCategEffect);
    EXPECT_EQ(plugin->dispatch(effGetPlugCategory), 1);
    EXPECT_EQ(plugin->dispatch(effIdentify), 0x4E764566);  // 'NvEf'
    EXPECT_EQ(plugin->dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(plugin->dispatch(effCanBeAutomated, 0), 1);
    EXPECT_EQ(plugin->dispatch(effGetCurrentMidiProgram), -1);
    EXPECT_EQ(plugin->dispatch(effSetTotalSampleToProcess, 0, 123456), 123456);
    EXPECT_EQ(plugin->dispatch(effSetTotalSampleToProcess, 0, -7), -7);
    EXPECT_EQ(plugin->dispatch(effOpen), 0);
    EXPECT_EQ(plugin->dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f), 0);
    EXPECT_EQ(plugin->dispatch(effSetBlockSize, 0, 512), 0);
}

TEST_F(Dispatcher, ProgramNumberStaysZeroWithNoPrograms) {
    EXPECT_EQ(plugin->dispatch(effGetProgram), 0);
    for (VstIntPtr program : {VstIntPtr{0}, VstIntPtr{1}, VstIntPtr{5}, VstIntPtr{-1}, VstIntPtr{INT32_MAX}}) {
        EXPECT_EQ(plugin->dispatch(effSetProgram, 0, program), 0);
        EXPECT_EQ(plugin->dispatch(effGetProgram), 0) << program;
    }
}

// Suspend and resume answer 0 and never ask the host for MIDI: the plug-in
// does not receive MIDI events.
TEST_F(Dispatcher, MainsNeverRequestsMidi) {
    hostCalls().clear();
    for (VstIntPtr state : {1, 0, 1, 1, 0, 7, -1}) {
        EXPECT_EQ(plugin->dispatch(effMainsChanged, 0, state), 0);
    }
    for (const HostCall& call : hostCalls()) EXPECT_NE(call.opcode, audioMasterWantMidi);
    EXPECT_TRUE(hostCalls().empty());
}

// Both ways the stereo arrangement, in records the plug-in keeps; a host
// that passes only one pointer gets it nulled, and none nothing written.
TEST_F(Dispatcher, SpeakerArrangementIsStereoBothWays) {
    int dummyA = 0;
    int dummyB = 0;
    VstSpeakerArrangement* input = reinterpret_cast<VstSpeakerArrangement*>(&dummyA);
    VstSpeakerArrangement* output = reinterpret_cast<VstSpeakerArrangement*>(&dummyB);
    ASSERT_EQ(plugin->dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&input), &output), 1);
    ASSERT_TRUE(input != nullptr && output != nullptr);
    EXPECT_NE(input, output);
    for (const VstSpeakerArrangement* arrangement : {input, output}) {
        EXPECT_EQ(arrangement->type, kSpeakerArrStereo);
        ASSERT_EQ(arrangement->numChannels, 2);
        EXPECT_EQ(arrangement->speakers[0].type, kSpeakerL);
        EXPECT_EQ(arrangement->speakers[1].type, kSpeakerR);
        EXPECT_STREQ(arrangement->speakers[0].name, "L");
        EXPECT_STREQ(arrangement->speakers[1].name, "R");
    }
    VstSpeakerArrangement* again = nullptr;
    VstSpeakerArrangement* againOut = nullptr;
    ASSERT_EQ(plugin->dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&again), &againOut), 1);
    EXPECT_EQ(again, input);
    EXPECT_EQ(againOut, output);

    void* first = &dummyA;
    EXPECT_EQ(plugin->dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&first), nullptr), 0);
    EXPECT_EQ(first, nullptr);
    void* second = &dummyB;
    EXPECT_EQ(plugin->dispatch(effGetSpeakerArrangement, 0, 0, &second), 0);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(plugin->dispatch(effGetSpeakerArrangement, 0, 0, nullptr), 0);
}

// Each pin of the pair, in the host's record: label, short label, active and
// stereo; the reserved bytes and every other index are left alone.
TEST_F(Dispatcher, PinPropertiesDescribeTheStereoPair) {
    const struct {
        VstInt32 opcode;
        VstInt32 index;
        const char* label;
        const char* shortLabel;
    } pins[] = {
        {effGetInputProperties, 0, "Left in", "L in"},
        {effGetInputProperties, 1, "Right in", "R in"},
        {effGetOutputProperties, 0, "Left out", "L out"},
        {effGetOutputProperties, 1, "Right out", "R out"},
    };
    for (const auto& pin : pins) {
        VstPinProperties properties;
        std::memset(&properties, 0x5A, sizeof properties);
        ASSERT_EQ(plugin->dispatch(pin.opcode, pin.index, 0, &properties), 1) << pin.label;
        EXPECT_STREQ(properties.label, pin.label);
        EXPECT_STREQ(properties.shortLabel, pin.shortLabel);
        EXPECT_EQ(properties.flags, kVstPinIsActive | kVstPinIsStereo) << pin.label;
        EXPECT_EQ(properties.arrangementType, kSpeakerArrStereo) << pin.label;
        for (unsigned char c : properties.future) ASSERT_EQ(c, 0x5A) << pin.label;
    }
    for (VstInt32 opcode : {effGetInputProperties, effGetOutputProperties}) {
        for (VstInt32 index : {-1, 2, 3, INT32_MAX, INT32_MIN}) {
            VstPinProperties properties;
            std::memset(&properties, 0x5A, sizeof properties);
            EXPECT_EQ(plugin->dispatch(opcode, index, 0, &properties), 0) << index;
            const auto* bytes = reinterpret_cast<const unsigned char*>(&properties);
            for (std::size_t i = 0; i < sizeof properties; ++i) ASSERT_EQ(bytes[i], 0x5A) << index;
        }
        EXPECT_EQ(plugin->dispatch(opcode, 0, 0, nullptr), 0);
    }
}

struct CanDoCase {
    const char* text;
    VstIntPtr answer;
};

TEST_F(Dispatcher, CanDoMatchesWholeTextsOnly) {
    const CanDoCase cases[] = {
        {"plugAsChannelInsert", 1},
        {"plugAsSend", 1},
        {"x2in2out", 1},
        {"2in2out", -1},      // without its leading x
        {"PlugAsSend", -1},   // capital P
        {"plugAsSen", -1},    // without its last letter
        {"plugAsSend ", -1},  // with a blank appended
        {"plugassend", -1},
        {"x2in2outx", -1},
        {"plugAsChannelInsertplugAsSend", -1},
        {"", -1},
        {"receiveVstMidiEvent", -1},
        {"sendVstMidiEvent", -1},
        {"bypass", -1},
    };
    for (const CanDoCase& c : cases) {
        std::string text = c.text;  // the host's own, writable copy
        EXPECT_EQ(plugin->dispatch(effCanDo, 0, 0, &text[0]), c.answer) << '"' << c.text << '"';
        EXPECT_EQ(text, c.text) << "canDo changed the host's text";
    }
    EXPECT_EQ(plugin->dispatch(effCanDo, 0, 0, nullptr), -1);
    // A text with no terminator up to the end of the host's memory: no match,
    // and nothing read past it (the guard page would stop the test).
    GuardedBuffer endless(kGuardBufferSize);
    std::memset(endless.last(kGuardBufferSize), 'x', kGuardBufferSize);
    EXPECT_EQ(plugin->dispatch(effCanDo, 0, 0, endless.last(kGuardBufferSize)), -1);
}

// What a request may write into the buffer at ptr; every other request
// writes nothing.
std::size_t permittedWrite(VstInt32 opcode, VstInt32 index) {
    switch (opcode) {
        case effGetProgramName: return kVstMaxProgNameLen + 1;
        case effGetParamLabel:
        case effGetParamDisplay:
        case effGetParamName: return index == 0 ? kVstMaxParamStrLen + 1 : 0;
        case effGetEffectName: return kVstMaxEffectNameLen + 1;
        case effGetVendorString: return kVstMaxVendorStrLen + 1;
        case effGetProductString: return kVstMaxProductStrLen + 1;
        case effGetChunk:
        case effGetSpeakerArrangement: return sizeof(void*);
        case effGetInputProperties:
        case effGetOutputProperties: return index == 0 || index == 1 ? offsetof(VstPinProperties, future) : 0;
        default: return 0;
    }
}

// The answer to a request whatever index, value and opt the host passes;
// `buffer` tells whether ptr points somewhere. A zero-filled buffer is an
// empty text for canDo, one filled with 0xFF a text with no terminator.
VstIntPtr documentedAnswer(VstInt32 opcode, VstInt32 index, VstIntPtr value, bool buffer) {
    switch (opcode) {
        case effGetInputProperties:
        case effGetOutputProperties: return buffer && (index == 0 || index == 1) ? 1 : 0;
        case effIdentify: return vstFourCharCode("NvEf");
        case effGetChunk: return buffer ? 4 : 0;
        case effCanBeAutomated: return 1;
        case effGetPlugCategory: return kPlugCategEffect;
        case effGetEffectName:
        case effGetVendorString:
        case effGetProductString: return buffer ? 1 : 0;
        case effGetVendorVersion: return 1000;
        case effCanDo: return -1;
        case effGetVstVersion: return 2400;
        case effGetCurrentMidiProgram: return -1;
        case effSetTotalSampleToProcess: return value;
        default: return 0;  // effGetProgram included: there are no programs
    }
}

// Every opcode up to well past the last one VST 2.4 defines, and some far
// outside, with index, value and opt at their extremes and ptr null or a
// guarded buffer: the documented answer, no byte written beyond what the
// request may write, no call back to the host, and the parameter, program
// name and flags unchanged except by their own requests.
TEST(DispatcherSweep, EveryOpcodeWithExtremeArguments) {
    std::vector<VstInt32> opcodes;
    for (VstInt32 op = 0; op <= 160; ++op) {
        if (op != effClose) opcodes.push_back(op);  // closing: DispatcherClose below
    }
    for (VstInt32 op : {-1, -1000, 1000, INT32_MAX, INT32_MIN}) opcodes.push_back(op);
    const VstInt32 indices[] = {0, 1, -1, INT32_MAX, INT32_MIN};
    const VstIntPtr values[] = {
        0, 1, -1, INT32_MAX, INT32_MIN, std::numeric_limits<VstIntPtr>::max(), std::numeric_limits<VstIntPtr>::min()};
    const float opts[] = {0.0f, 48000.0f, std::numeric_limits<float>::quiet_NaN(),
                          -std::numeric_limits<float>::infinity(), 1e-45f};
    for (VstInt32 op : opcodes) {
        auto plugin = makeInstance();
        ASSERT_TRUE(plugin);
        plugin->setParameter(0, 0.25f);
        hostCalls().clear();
        for (VstInt32 index : indices) {
            for (VstIntPtr value : values) {
                // Here value is where the host wants its arrangement pointer
                // nulled: a host passing anything but a pointer gets what it asked.
                if (op == effGetSpeakerArrangement && value != 0) continue;
                for (float opt : opts) {
                    const Written w = captureWrite(
                        [&](unsigned char* buffer) { return plugin->dispatch(op, index, value, buffer, opt); });
                    EXPECT_EQ(w.answer, documentedAnswer(op, index, value, true))
                        << "opcode " << op << " index " << index << " value " << value << " opt " << opt;
                    EXPECT_LE(w.count, permittedWrite(op, index))
                        << "opcode " << op << " index " << index << " value " << value << " opt " << opt;
                    EXPECT_EQ(plugin->dispatch(op, index, value, nullptr, opt),
                              documentedAnswer(op, index, value, false))
                        << "opcode " << op << " index " << index << " value " << value << " opt " << opt;
                }
            }
        }
        EXPECT_TRUE(hostCalls().empty()) << "opcode " << op << " called the host";
        if (op != effSetChunk) {
            EXPECT_EQ(plugin->getParameter(0), 0.25f) << "opcode " << op;
        }
        if (op != effSetProgramName) {
            EXPECT_EQ(plugin->programName(), "Default") << "opcode " << op;
        }
        EXPECT_EQ(plugin->effect()->flags, 0x1030) << "opcode " << op;
        EXPECT_EQ(plugin->effectName(), "Mavrel") << "opcode " << op;
        if (testing::Test::HasFailure()) return;  // one opcode's failures are enough to read
    }
}

// effClose answers 1 whatever else the host passes along.
TEST(DispatcherClose, CloseAnswersOne) {
    auto plugin = makeInstance();
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->close(), 1);
    EXPECT_FALSE(plugin->isOpen());
    char buffer[16] = {};
    for (VstIntPtr value : {VstIntPtr{-1}, std::numeric_limits<VstIntPtr>::max()}) {
        AEffect* e = module().findEntry("VSTPluginMain")(hostVersion2400);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->dispatcher(e, effClose, INT32_MIN, value, buffer, -1.0f), 1);
    }
    for (char c : buffer) EXPECT_EQ(c, 0);
}

}  // namespace
}  // namespace conformance
