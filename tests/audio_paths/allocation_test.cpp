// Nothing on the audio path allocates: every process and render entry, run
// over a loop of blocks of changing sizes, settings and signals, makes no
// allocation. The modules (Mavrel.so, MavrelAU.so, Mavrel.clap, the VST3 and
// LV2 bundles' libraries) carry their own C++ run-time, whose operator new
// allocates through the process's malloc family, so the allocations are
// counted there (tests/support/allocation_hooks.h: this executable's malloc,
// or a sanitizer's allocator hooks); a check that counts their construction
// shows the count reaches them. Linux only.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

#include "engine/channel_block.h"
#include "engine/stereo_processor.h"
#include "hosting/au/au_host.h"
#include "hosting/clap/clap_module.h"
#include "hosting/shared_library.h"

#include <lv2/core/lv2.h>
#include "hosting/vst/vst_module.h"
#include "hosting/vst3/host_objects.h"
#include "hosting/vst3/vst3_module.h"
#include "reference/scenario.h"
#include "tests/support/allocation_hooks.h"

namespace {

using mavrel::reference::BlockPlan;
using mavrel::reference::ScenarioRandom;

constexpr std::int32_t kMaxFrames = 1024;
constexpr int kBlocks = 300;

// Allocations made by `body` and everything it calls.
template <typename Body>
long allocationsIn(Body body) {
    mavrel::test::startCountingAllocations();
    body();
    return mavrel::test::stopCountingAllocations();
}

// A pre-made sequence of blocks, so the loop itself allocates nothing.
struct Scenario {
    std::vector<BlockPlan> plans;
    std::vector<float> floats;
    std::vector<double> doubles;
};

Scenario makeScenario(std::uint64_t seed, std::size_t channels) {
    ScenarioRandom r(seed);
    Scenario s;
    for (int i = 0; i < kBlocks; ++i) s.plans.push_back(mavrel::reference::nextBlock(r, kMaxFrames));
    double phase = 0.0;
    s.floats.resize(channels * kMaxFrames);
    s.doubles.resize(channels * kMaxFrames);
    for (std::size_t i = 0; i < s.floats.size(); ++i) {
        const auto kind = mavrel::reference::kSignalKinds[i / 512 % 8];
        s.floats[i] = mavrel::reference::scenarioSample<float>(r, kind, phase);
        s.doubles[i] = mavrel::reference::scenarioSample<double>(r, kind, phase);
    }
    return s;
}

TEST(Allocation, TheHooksSeeTheModulesAllocations) {
    std::string error;
    auto module = mavrel::hosting::VstModule::load(MAVREL_VST_MODULE, error);
    ASSERT_TRUE(module) << error;
    std::unique_ptr<mavrel::hosting::VstInstance> plugin;
    EXPECT_GT(allocationsIn([&] { plugin = mavrel::hosting::VstInstance::create(module->entry()); }), 0);
    EXPECT_GT(allocationsIn([] { std::free(std::malloc(16)); }), 0);
    auto auModule = mavrel::hosting::AuModule::load(MAVREL_AU_MODULE, "MavrelEntry", error);
    ASSERT_TRUE(auModule) << error;
    std::unique_ptr<mavrel::hosting::AuInstance> unit;
    OSStatus status = noErr;
    EXPECT_GT(allocationsIn([&] { unit = mavrel::hosting::AuInstance::open(auModule->entry(), status); }), 0);
    auto vst3Module = mavrel::hosting::Vst3Module::load(MAVREL_VST3_BUNDLE, error);
    ASSERT_TRUE(vst3Module) << error;
    std::unique_ptr<mavrel::hosting::Vst3Effect> effect;
    EXPECT_GT(allocationsIn([&] { effect = mavrel::hosting::Vst3Effect::create(vst3Module->factory(), error); }), 0);
}

// glibc's heap in use: small blocks and mapped large ones.
std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A host that scans its plug-ins loads and unloads each module again and
// again: what a module's loading takes from the heap (its C++ run-time's
// emergency pool the most of it) comes back when it is unloaded. The dynamic
// loader keeps a few hundred bytes of its own each time, whatever the
// library, so the check is that eight loads and unloads keep less than one
// load takes; a module that kept its pool would keep eight times that.
TEST(Allocation, UnloadingAModuleGivesBackWhatLoadingTook) {
    if (!mavrel::test::mallocCanFail()) GTEST_SKIP() << "a sanitizer owns the heap; its leak check covers this";
    const std::string vst3 = MAVREL_VST3_BUNDLE "/Contents/x86_64-linux/Mavrel.so";
    for (const std::string& path : {std::string(MAVREL_VST_MODULE), std::string(MAVREL_CLAP_MODULE),
                                    std::string(MAVREL_LV2_MODULE), std::string(MAVREL_AU_MODULE), vst3}) {
        std::string error;
        ASSERT_TRUE(mavrel::hosting::SharedLibrary::load(path, error)) << error;  // the loader's first caches
        const std::size_t before = heapInUse();
        std::size_t oneLoad = 0;
        for (int i = 0; i < 8; ++i) {
            const std::size_t unloaded = heapInUse();
            auto library = mavrel::hosting::SharedLibrary::load(path, error);
            ASSERT_TRUE(library) << error;
            oneLoad = heapInUse() - unloaded;
        }
        EXPECT_LT(heapInUse() - before, oneLoad) << path;
    }
}

TEST(Allocation, EngineBlocksAllocateNothing) {
    Scenario s = makeScenario(1, 2);
    std::vector<float> floatOut(2 * kMaxFrames);
    std::vector<double> doubleOut(2 * kMaxFrames);
    mavrel::StereoProcessor processor;
    mavrel::ChannelState channel, second;
    std::uint32_t noise = 0xFFFF1000u, secondNoise = 0xFFFF2000u;
    EXPECT_EQ(allocationsIn([&] {
                  for (const BlockPlan& p : s.plans) {
                      float* f = s.floats.data();
                      double* d = s.doubles.data();
                      processor.processFloat(f, f + kMaxFrames, floatOut.data(), floatOut.data() + kMaxFrames, p.frames,
                                             {p.freq}, p.rate);
                      processor.processDouble(d, d + kMaxFrames, d, d + kMaxFrames, p.frames, {p.freq}, p.rate);
                      mavrel::processChannelBlock(channel, noise, f, floatOut.data(),
                                                  static_cast<std::uint32_t>(p.frames), 2, {p.freq}, p.rate);
                      mavrel::processChannelPair({channel, noise, f, floatOut.data()},
                                                 {second, secondNoise, f + 1, floatOut.data() + 1},
                                                 static_cast<std::uint32_t>(p.frames), 2, {p.freq}, p.rate);
                  }
              }),
              0);
}

TEST(Allocation, VstProcessingAllocatesNothing) {
    std::string error;
    auto module = mavrel::hosting::VstModule::load(MAVREL_VST_MODULE, error);
    ASSERT_TRUE(module) << error;
    auto plugin = mavrel::hosting::VstInstance::create(module->entry());
    ASSERT_TRUE(plugin);
    plugin->open();
    plugin->setSampleRate(48000.0f);
    plugin->setBlockSize(kMaxFrames);
    plugin->resume();
    Scenario s = makeScenario(2, 2);
    std::vector<float> floatOut(2 * kMaxFrames);
    float* floatIn[2] = {s.floats.data(), s.floats.data() + kMaxFrames};
    float* floatOuts[2] = {floatOut.data(), floatOut.data() + kMaxFrames};
    double* doubleIn[2] = {s.doubles.data(), s.doubles.data() + kMaxFrames};
    EXPECT_EQ(allocationsIn([&] {
                  for (const BlockPlan& p : s.plans) {
                      plugin->setParameter(0, p.freq);
                      if (p.single) {
                          plugin->processReplacing(floatIn, floatOuts, p.frames);
                      } else {
                          plugin->processDoubleReplacing(doubleIn, doubleIn, p.frames);  // in place
                      }
                  }
              }),
              0);
    plugin->suspend();
}

TEST(Allocation, ClapProcessingAllocatesNothing) {
    std::string error;
    auto module = mavrel::hosting::ClapModule::load(MAVREL_CLAP_MODULE, error);
    ASSERT_TRUE(module) << error;
    auto plugin = module->create(module->descriptor(0)->id);
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(plugin->activate(48000.0, 0, kMaxFrames));
    ASSERT_TRUE(plugin->startProcessing());
    Scenario s = makeScenario(4, 2);
    // Each block's "Freq" arrives as an event in its middle, made beforehand.
    std::vector<std::unique_ptr<mavrel::hosting::ClapEventList>> events;
    for (const BlockPlan& p : s.plans) {
        events.push_back(std::make_unique<mavrel::hosting::ClapEventList>());
        events.back()->addParamValue(static_cast<std::uint32_t>(p.frames / 2), 0, p.freq);
    }
    std::vector<float> floatOut(2 * kMaxFrames);
    float* floatIn[2] = {s.floats.data(), s.floats.data() + kMaxFrames};
    float* floatOuts[2] = {floatOut.data(), floatOut.data() + kMaxFrames};
    double* doubleIn[2] = {s.doubles.data(), s.doubles.data() + kMaxFrames};
    EXPECT_EQ(allocationsIn([&] {
                  for (std::size_t i = 0; i < s.plans.size(); ++i) {
                      const BlockPlan& p = s.plans[i];
                      const auto frames = static_cast<std::uint32_t>(p.frames);
                      if (p.single) {
                          plugin->process(floatIn, floatOuts, frames, events[i].get());
                      } else {
                          plugin->process(doubleIn, doubleIn, frames, events[i].get());  // in place
                      }
                  }
              }),
              0);
}

TEST(Allocation, Vst3ProcessingAllocatesNothing) {
    using namespace mavrel::hosting;
    std::string error;
    auto module = Vst3Module::load(MAVREL_VST3_BUNDLE, error);
    ASSERT_TRUE(module) << error;
    auto effect = Vst3Effect::create(module->factory(), error);
    ASSERT_TRUE(effect) << error;
    ASSERT_TRUE(effect->start(48000.0, kMaxFrames, Steinberg::Vst::kSample32, error)) << error;
    Scenario s = makeScenario(5, 2);
    std::vector<float> floatOut(2 * kMaxFrames);
    float* floatIn[2] = {s.floats.data(), s.floats.data() + kMaxFrames};
    float* floatOuts[2] = {floatOut.data(), floatOut.data() + kMaxFrames};
    double* doubleIn[2] = {s.doubles.data(), s.doubles.data() + kMaxFrames};
    ParameterChanges changes;
    EXPECT_EQ(allocationsIn([&] {
                  for (const BlockPlan& p : s.plans) {
                      // "Freq" points at the start, inside and past the end of the block.
                      changes.clear();
                      changes.add(0, 0, p.freq);
                      changes.add(0, p.frames / 2, 1.0 - p.freq);
                      changes.add(0, p.frames, p.freq);
                      if (p.single) {
                          effect->process(floatIn, floatOuts, p.frames, &changes);
                      } else {
                          effect->process(doubleIn, doubleIn, p.frames, &changes);  // in place
                      }
                  }
              }),
              0);
}

// The LV2 plug-in as a host runs it: the library's descriptor, an instance,
// its ports connected once, then run after run with "Freq" changing between.
TEST(Allocation, Lv2RunAllocatesNothing) {
    std::string error;
    auto library = mavrel::hosting::SharedLibrary::load(MAVREL_LV2_MODULE, error);
    ASSERT_TRUE(library) << error;
    const auto descriptorOf = library->function<LV2_Descriptor_Function>("lv2_descriptor");
    ASSERT_NE(descriptorOf, nullptr);
    const LV2_Descriptor* descriptor = descriptorOf(0);
    ASSERT_NE(descriptor, nullptr);
    const LV2_Feature* const features[] = {nullptr};
    LV2_Handle instance = descriptor->instantiate(descriptor, 48000.0, MAVREL_LV2_BUNDLE, features);
    ASSERT_NE(instance, nullptr);
    Scenario s = makeScenario(5, 2);
    std::vector<float> out(2 * kMaxFrames);
    float freq = 0.5f;
    descriptor->connect_port(instance, 0, s.floats.data());
    descriptor->connect_port(instance, 1, s.floats.data() + kMaxFrames);
    descriptor->connect_port(instance, 2, out.data());
    descriptor->connect_port(instance, 3, out.data() + kMaxFrames);
    descriptor->connect_port(instance, 4, &freq);
    if (descriptor->activate != nullptr) descriptor->activate(instance);
    EXPECT_EQ(allocationsIn([&] {
                  for (const BlockPlan& p : s.plans) {
                      freq = p.freq;
                      descriptor->run(instance, static_cast<std::uint32_t>(p.frames));
                  }
              }),
              0);
    if (descriptor->deactivate != nullptr) descriptor->deactivate(instance);
    descriptor->cleanup(instance);
}

// The Audio Unit's input, handed over by the render callback.
struct Pulled {
    const float* samples;
    UInt32 channels;
};

OSStatus pull(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
              AudioBufferList* data) {
    const auto* in = static_cast<const Pulled*>(refCon);
    for (UInt32 c = 0; c < data->mNumberBuffers && c < in->channels; ++c) {
        std::memcpy(data->mBuffers[c].mData, in->samples + c * kMaxFrames, frames * sizeof(float));
    }
    return noErr;
}

TEST(Allocation, AudioUnitRenderAllocatesNothing) {
    using namespace mavrel::hosting;
    std::string error;
    auto module = AuModule::load(MAVREL_AU_MODULE, "MavrelEntry", error);
    ASSERT_TRUE(module) << error;
    for (UInt32 channels : {1u, 2u, 8u}) {
        OSStatus status = noErr;
        auto unit = AuInstance::open(module->entry(), status);
        ASSERT_TRUE(unit);
        Scenario s = makeScenario(3, channels);
        Pulled input{s.floats.data(), channels};
        const AudioStreamBasicDescription format = floatFormat(44100.0, channels, false);
        ASSERT_EQ(unit->setStreamFormat(kAudioUnitScope_Input, format), noErr);
        ASSERT_EQ(unit->setStreamFormat(kAudioUnitScope_Output, format), noErr);
        ASSERT_EQ(unit->setMaximumFramesPerSlice(kMaxFrames), noErr);
        ASSERT_EQ(unit->setRenderCallback(&pull, &input), noErr);
        ASSERT_EQ(unit->initialize(), noErr);
        std::vector<float> out(channels * kMaxFrames);
        BufferList list{channels};
        AudioTimeStamp stamp{};
        stamp.mFlags = kAudioTimeStampSampleTimeValid;
        EXPECT_EQ(allocationsIn([&] {
                      for (const BlockPlan& p : s.plans) {
                          if (p.frames == 0) continue;  // a render of 0 frames is an error
                          unit->setParameter(0, kAudioUnitScope_Global, 0, p.freq);
                          for (UInt32 c = 0; c < channels; ++c) {
                              list.set(c, 1, out.data() + c * kMaxFrames,
                                       static_cast<UInt32>(p.frames * sizeof(float)));
                          }
                          AudioUnitRenderActionFlags flags = 0;
                          unit->render(&flags, &stamp, 0, static_cast<UInt32>(p.frames), list.get());
                          stamp.mSampleTime += p.frames;
                      }
                  }),
                  0)
            << channels << " channels";
        unit->uninitialize();
    }
}

}  // namespace
