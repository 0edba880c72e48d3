// The exported entry as a host meets it: which names exist, what the entry
// asks the host, and that every call makes a new, independent instance.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "host_support.h"

namespace conformance {
namespace {

// The names the module must export: Windows hosts look for either.
std::vector<const char*> exportedEntries() {
#ifdef _WIN32
    return {"VSTPluginMain", "main"};
#else
    return {"VSTPluginMain"};
#endif
}

TEST(Entry, ExportsTheEntryNamesOnly) {
    for (const char* name : exportedEntries()) {
        EXPECT_NE(module().findEntry(name), nullptr) << name;
    }
#ifdef _WIN32
    // One function under two names.
    EXPECT_EQ(module().findEntry("VSTPluginMain"), module().findEntry("main"));
#else
    EXPECT_EQ(module().findEntry("main"), nullptr);
#endif
    for (const char* hidden : {"createInstance", "_Z14createInstancePFllilPvfE", "DllMain"}) {
        EXPECT_EQ(module().findEntry(hidden), nullptr) << hidden;
    }
}

TEST(Entry, HostWithoutVersionGetsNoInstance) {
    for (const char* name : exportedEntries()) {
        hostCalls().clear();
        EXPECT_EQ(module().findEntry(name)(hostVersion0), nullptr) << name;
        // One question, audioMasterVersion with everything else empty; no instance
        // was made, so nothing else is asked.
        ASSERT_EQ(hostCalls().size(), 1u) << name;
        const HostCall& call = hostCalls()[0];
        EXPECT_EQ(call.effect, nullptr);
        EXPECT_EQ(call.opcode, audioMasterVersion);
        EXPECT_EQ(call.index, 0);
        EXPECT_EQ(call.value, 0);
        EXPECT_EQ(call.ptr, nullptr);
        EXPECT_EQ(call.opt, 0.0f);
        // No callback at all: nothing to ask, nothing made.
        EXPECT_EQ(module().findEntry(name)(nullptr), nullptr) << name;
    }
    // Nor was the factory called: it would have drawn the two noise seeds, and
    // the next instance's would be the following draws.
    std::srand(31);
    for (const char* name : exportedEntries()) module().findEntry(name)(hostVersion0);
    auto plugin = makeInstance();
    ASSERT_TRUE(plugin);
    std::srand(31);
    SeededPair pair{std::move(plugin), mavrel::StereoProcessor()};
    const float silence[16] = {};
    EXPECT_TRUE(matchesEngine(pair, silence, silence, 16)) << "the entry made an instance for a host without a version";
}

TEST(Entry, HostWithVersionGetsARecord) {
    for (const char* name : exportedEntries()) {
        hostCalls().clear();
        auto plugin = VstInstance::create(module().findEntry(name), hostVersion2400);
        ASSERT_TRUE(plugin) << name;
        ASSERT_GE(hostCalls().size(), 1u);
        EXPECT_EQ(hostCalls()[0].effect, nullptr);
        EXPECT_EQ(hostCalls()[0].opcode, audioMasterVersion);
        const AEffect& e = *plugin->effect();
        EXPECT_EQ(e.numInputs, 2);
        EXPECT_EQ(e.numOutputs, 2);
        EXPECT_EQ(e.numParams, 1);
        EXPECT_EQ(e.numPrograms, 0);
        EXPECT_EQ(e.uniqueID, 1803183223);  // 'kzdw'
        EXPECT_EQ(e.flags & 0x1030, 0x1030);
        EXPECT_EQ(plugin->close(), 1);
    }
}

// Both names are the same function: same record values, same answers and the
// same audio from the same noise seeds.
TEST(Entry, BothExportsBehaveAlike) {
    const auto names = exportedEntries();
    std::vector<std::vector<unsigned char>> fingerprints;
    for (const char* name : names) {
        SeededPair pair = makeSeededPair(77, module().findEntry(name));
        ASSERT_TRUE(pair.instance);
        VstInstance& plugin = *pair.instance;
        AEffect record = *plugin.effect();
        record.dispatcher = nullptr;  // addresses and the object differ by instance
        record.process = nullptr;
        record.setParameter = nullptr;
        record.getParameter = nullptr;
        record.processReplacing = nullptr;
        record.processDoubleReplacing = nullptr;
        record.object = nullptr;
        std::vector<unsigned char> print(reinterpret_cast<unsigned char*>(&record),
                                         reinterpret_cast<unsigned char*>(&record) + sizeof record);
        for (VstInt32 opcode : {effGetVendorVersion, effGetPlugCategory, effGetVstVersion, effIdentify}) {
            const VstIntPtr answer = plugin.dispatch(opcode);
            print.insert(print.end(), reinterpret_cast<const unsigned char*>(&answer),
                         reinterpret_cast<const unsigned char*>(&answer) + sizeof answer);
        }
        for (VstInt32 opcode : {effGetEffectName, effGetVendorString, effGetProductString, effGetParamDisplay}) {
            const Written w = dispatchText(plugin, opcode);
            print.insert(print.end(), w.bytes.begin(), w.bytes.end());
        }
        float silence[64] = {};
        float out0[64];
        float out1[64];
        float* inputs[2] = {silence, silence};
        float* outputs[2] = {out0, out1};
        plugin.processReplacing(inputs, outputs, 64);
        print.insert(print.end(), reinterpret_cast<unsigned char*>(out0), reinterpret_cast<unsigned char*>(out0 + 64));
        print.insert(print.end(), reinterpret_cast<unsigned char*>(out1), reinterpret_cast<unsigned char*>(out1 + 64));
        fingerprints.push_back(print);
    }
    for (std::size_t i = 1; i < fingerprints.size(); ++i) {
        EXPECT_EQ(fingerprints[i], fingerprints[0]) << names[i] << " differs from " << names[0];
    }
}

TEST(Entry, InstancesAreIndependent) {
    auto a = makeInstance();
    auto b = makeInstance();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->effect(), b->effect());
    EXPECT_NE(a->effect()->object, b->effect()->object);

    a->setParameter(0, 0.125f);
    EXPECT_EQ(a->getParameter(0), 0.125f);
    EXPECT_EQ(b->getParameter(0), 0.5f);

    char name[] = "Only A";
    a->dispatch(effSetProgramName, 0, 0, name);
    EXPECT_EQ(a->programName(), "Only A");
    EXPECT_EQ(b->programName(), "Default");

    // A's chunk block is A's: B's getChunk does not change it.
    void* blockA = nullptr;
    void* blockB = nullptr;
    ASSERT_EQ(a->dispatch(effGetChunk, 0, 0, &blockA), 4);
    ASSERT_EQ(b->dispatch(effGetChunk, 0, 0, &blockB), 4);
    EXPECT_NE(blockA, blockB);
    float valueA;
    std::memcpy(&valueA, blockA, 4);
    EXPECT_EQ(valueA, 0.125f);

    a->setSampleRate(8000.0f);
    b->close();  // closing one leaves the other working
    EXPECT_EQ(a->getParameter(0), 0.125f);
    EXPECT_EQ(a->effectName(), "Mavrel");
}

// The instance's noise words are two draws of the rand the host sees (glibc's
// on Linux; msvcrt.dll's on Windows, which a statically linked runtime still
// imports): on silence, where the words show, it matches an engine seeded
// from the same rand state, for seeds that give other words.
TEST(Entry, NoiseSeedsComeFromTheSharedRand) {
    const float silence[16] = {};
    std::vector<std::uint32_t> words;
    for (unsigned seed : {1u, 2u, 1u}) {
        SeededPair pair = makeSeededPair(seed);
        ASSERT_TRUE(pair.instance);
        words.push_back(pair.reference.noiseL);
        EXPECT_TRUE(matchesEngine(pair, silence, silence, 16))
            << "the module draws from another rand (seed " << seed << ")";
    }
    EXPECT_NE(words[0], words[1]);
    EXPECT_EQ(words[0], words[2]);
}

// Processing one instance leaves another's memory and words where they were:
// B, seeded like a fresh processor, still matches it after A ran.
TEST(Entry, ProcessingStateIsPerInstance) {
    SeededPair b = makeSeededPair(4242);
    auto a = makeInstance();
    ASSERT_TRUE(a && b.instance);
    double in[256];
    for (int i = 0; i < 256; ++i) in[i] = (i % 7) * 0.125 - 0.375;
    double out0[256], out1[256];
    double* inputs[2] = {in, in};
    double* outputs[2] = {out0, out1};
    a->processDoubleReplacing(inputs, outputs, 256);
    EXPECT_TRUE(matchesEngine(b, in, in, 256));
}

}  // namespace
}  // namespace conformance
