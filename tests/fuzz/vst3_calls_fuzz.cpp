// The VST3 processor and controller driven by call sequences read from the
// input: initialize and terminate, activation, setups at any rate and sample
// size, blocks in both precisions with parameter points at any offset and
// missing or aliased buffers, the controller's values, state over streams
// that move any number of bytes, texts both ways, and the connection between
// the two made and undone. Beyond "no crash", every answer is checked against
// what a host may rely on:
//  - setupProcessing takes a known sample size at a rate the core accepts,
//    refuses an unknown size with kResultFalse and any other rate with
//    kInvalidArgument;
//  - process answers kResultOk for a block it can process (or one of no
//    frames), kInvalidArgument otherwise, writing nothing then; it writes its
//    frames and nothing past them, and is finite whenever every value of
//    "Freq" in force is a number and every input so far was finite within
//    +-1 (a huge finite input may overflow a few float outputs: the design's
//    filter recovers by itself);
//  - the saved state is 4 bytes holding the last value accepted from either
//    side (a restored state, a block's last point, the connected controller's
//    value); a restore of 4 or more bytes takes the bounded value, a shorter
//    one changes nothing;
//  - the controller reads back as last set or restored; its texts are
//    terminated within their 128 characters, and a parsed text is in 0..1.
//
// Input: a sequence of operations, each one selector byte followed by its
// arguments; a short input reads zeros past its end.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/sample_rate.h"
#include "fuzz_input.h"
#include "hosting/vst3/host_objects.h"
#include "hosting/vst3/vst3_module.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using mavrel::fuzz::bitsOf;
using mavrel::fuzz::boundedRestore;
using mavrel::fuzz::check;
using mavrel::fuzz::Reader;
using mavrel::hosting::MemoryStream;
using mavrel::hosting::ParameterChanges;
using mavrel::hosting::Vst3Module;

bool sameValue(float a, float b) { return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b)); }

// The bundle, loaded once for the run, and the two class IDs its factory offers.
struct Bundle {
    std::unique_ptr<Vst3Module> module;
    TUID processor = {};
    TUID controller = {};
};

const Bundle& bundle() {
    static const Bundle loaded = [] {
        Bundle b;
        std::string error;
        b.module = Vst3Module::load(MAVREL_VST3_BUNDLE, error);
        if (!b.module) {
            std::fprintf(stderr, "cannot load %s: %s\n", MAVREL_VST3_BUNDLE, error.c_str());
            std::abort();
        }
        IPluginFactory* factory = b.module->factory();
        for (int32 i = 0; i < factory->countClasses(); ++i) {
            PClassInfo info;
            if (factory->getClassInfo(i, &info) != kResultOk) continue;
            if (std::strcmp(info.category, kVstAudioEffectClass) == 0) std::memcpy(b.processor, info.cid, sizeof(TUID));
            if (std::strcmp(info.category, kVstComponentControllerClass) == 0) {
                std::memcpy(b.controller, info.cid, sizeof(TUID));
            }
        }
        return b;
    }();
    return loaded;
}

template <typename Interface>
Interface* make(const TUID cid) {
    void* object = nullptr;
    check(bundle().module->factory()->createInstance(cid, Interface::iid, &object) == kResultOk && object != nullptr,
          "the factory made no object");
    return static_cast<Interface*>(object);
}

template <typename Interface>
Interface* query(FUnknown* object) {
    void* result = nullptr;
    check(object->queryInterface(Interface::iid, &result) == kResultOk && result != nullptr, "a missing interface");
    return static_cast<Interface*>(result);
}

// What a correct pair must hold now.
struct Expected {
    float audioFreq = 0.5f;  // what the next block starts with
    float savedFreq = 0.5f;  // what getState writes
    float controllerFreq = 0.5f;
    bool connected = false;
    bool onlySaneInput = true;
};

class Session {
public:
    Session()
        : component_(make<IComponent>(bundle().processor)),
          controller_(make<IEditController>(bundle().controller)),
          processor_(query<IAudioProcessor>(component_)),
          componentPoint_(query<IConnectionPoint>(component_)),
          controllerPoint_(query<IConnectionPoint>(controller_)) {}
    ~Session() {
        if (expected_.connected) disconnect();
        controllerPoint_->release();
        componentPoint_->release();
        processor_->release();
        controller_->release();
        component_->release();
    }

    void step(Reader& in) {
        switch (in.byte() % 14) {
            case 0: lifecycle(in); break;
            case 1: setup(in); break;
            case 2:
            case 3:
            case 4: process<Sample32>(in); break;
            case 5:
            case 6: process<Sample64>(in); break;
            case 7: setValue(in); break;
            case 8: save(in); break;
            case 9: restore(in, false); break;
            case 10: restore(in, true); break;
            case 11: expected_.connected ? disconnect() : connect(); break;
            case 12: texts(in); break;
            default: arrangements(in); break;
        }
        check(sameValue(static_cast<float>(controller_->getParamNormalized(0)), expected_.controllerFreq),
              "the controller does not read back as last set");
    }

private:
    void lifecycle(Reader& in) {
        switch (in.byte() % 6) {
            case 0: check(component_->initialize(nullptr) == kResultOk, "initialize answer"); break;
            case 1: check(component_->terminate() == kResultOk, "terminate answer"); break;
            case 2: check(controller_->initialize(nullptr) == kResultOk, "controller initialize answer"); break;
            case 3: check(controller_->terminate() == kResultOk, "controller terminate answer"); break;
            case 4: check(component_->setActive(in.byte() & 1) == kResultOk, "setActive answer"); break;
            default: check(processor_->setProcessing(in.byte() & 1) == kResultOk, "setProcessing answer"); break;
        }
    }

    void setup(Reader& in) {
        static const double rates[] = {44100.0, 48000.0, 1.0,      8000.0, 192000.0, 0.0,
                                       -1.0,    NAN,     INFINITY, 1e-320, 5e-324,   0.5};
        static const int32 sizes[] = {kSample32, kSample64, kSample32, 3};
        const double rate = rates[in.byte() % 12];
        const int32 size = sizes[in.byte() % 4];
        ProcessSetup setup{kRealtime, size, static_cast<int32>(in.word() % 8192) - 16, rate};
        const tresult answer = processor_->setupProcessing(setup);
        const bool knownSize = size == kSample32 || size == kSample64;
        check(answer == (!knownSize                           ? kResultFalse
                         : mavrel::isAcceptedSampleRate(rate) ? kResultOk
                                                              : kInvalidArgument),
              "setupProcessing answer");
    }

    // Points for one block; answers whether every "Freq" value in force is a number.
    bool makePoints(Reader& in, ParameterChanges& changes, int32 frames) {
        bool numbers = !std::isnan(expected_.audioFreq);
        const unsigned count = in.byte() % 5;
        for (unsigned i = 0; i < count; ++i) {
            const std::uint8_t where = in.byte();
            const int32 offset = where % 4 == 0 ? static_cast<int32>(in.word()) : (where % (frames + 2)) - 1;
            const ParamID id = in.byte() % 8 == 0 ? 1 + in.byte() : 0;
            const double value = in.value();
            changes.add(id, offset, value);
            if (id == 0) {
                expected_.audioFreq = expected_.savedFreq = static_cast<float>(value);
                if (std::isnan(expected_.audioFreq)) numbers = false;
            }
        }
        return numbers;
    }

    template <typename Sample>
    void process(Reader& in) {
        static const int32 sizes[] = {1, 2, 16, 64, 256, 512, 0, 33};
        const int32 frames = sizes[in.byte() % 8];
        const unsigned layout = in.byte() % 8;  // 0..4 separate, 5 in place, 6 a null channel, 7 no buses
        const bool wrongSize = in.byte() % 16 == 0;
        ParameterChanges changes;
        const bool numbers = makePoints(in, changes, frames);
        constexpr Sample kUntouched = static_cast<Sample>(-12345.0);
        const std::size_t stride = static_cast<std::size_t>(frames) + 4;
        std::vector<Sample> inputs(2 * stride), outputs(2 * stride, kUntouched);
        bool saneInput = true;
        for (auto& x : inputs) {
            const std::uint8_t b = in.byte();
            x = b < 250 ? static_cast<Sample>((b - 125) / 125.0) : static_cast<Sample>(b == 250 ? NAN : 1e30);
            if (!(std::fabs(static_cast<double>(x)) <= 1.0)) saneInput = false;
        }
        Sample* in2[2] = {inputs.data(), inputs.data() + stride};
        Sample* out2[2] = {outputs.data(), outputs.data() + stride};
        if (layout == 5) {
            out2[0] = in2[0];
            out2[1] = in2[1];
        }
        if (layout == 6) out2[1] = nullptr;
        AudioBusBuffers input{}, output{};
        input.numChannels = output.numChannels = 2;
        if constexpr (sizeof(Sample) == sizeof(Sample64)) {
            input.channelBuffers64 = in2;
            output.channelBuffers64 = out2;
        } else {
            input.channelBuffers32 = in2;
            output.channelBuffers32 = out2;
        }
        ProcessData data;
        data.processMode = kRealtime;
        data.symbolicSampleSize = wrongSize ? 3 : (sizeof(Sample) == sizeof(Sample64) ? kSample64 : kSample32);
        data.numSamples = frames;
        if (layout != 7) {
            data.numInputs = data.numOutputs = 1;
            data.inputs = &input;
            data.outputs = &output;
        }
        data.inputParameterChanges = &changes;
        const tresult answer = processor_->process(data);
        const bool usable = layout < 6 && !wrongSize;
        check(answer ==
                  (frames == 0 ? (wrongSize ? kInvalidArgument : kResultOk) : (usable ? kResultOk : kInvalidArgument)),
              "process answer");
        if (layout == 5) {
            expected_.onlySaneInput = expected_.onlySaneInput && saneInput;
            return;  // in place: the outputs are the inputs' memory
        }
        for (int c = 0; c < 2; ++c) {
            const Sample* o = outputs.data() + c * stride;
            const std::size_t written = usable ? static_cast<std::size_t>(frames) : 0;
            for (std::size_t i = written; i < stride; ++i) check(o[i] == kUntouched, "process wrote where it may not");
        }
        if (!usable || frames == 0) return;
        expected_.onlySaneInput = expected_.onlySaneInput && saneInput;
        if (!numbers || !expected_.onlySaneInput) return;
        for (int c = 0; c < 2; ++c) {
            for (int32 i = 0; i < frames; ++i)
                check(std::isfinite(static_cast<double>(out2[c][i])), "output not finite");
        }
    }

    void setValue(Reader& in) {
        const ParamID id = in.byte() % 8 == 0 ? 1 + in.byte() : 0;
        const double value = in.value();
        const tresult answer = controller_->setParamNormalized(id, value);
        check(answer == (id == 0 ? kResultOk : kInvalidArgument), "setParamNormalized answer");
        if (id != 0) return;
        expected_.controllerFreq = static_cast<float>(value);
        if (expected_.connected) expected_.savedFreq = expected_.controllerFreq;
    }

    void save(Reader& in) {
        MemoryStream stream;
        stream.setStep(in.byte() % 6);
        check(component_->getState(&stream) == kResultOk, "getState answer");
        check(stream.bytes().size() == 4, "a saved state is not 4 bytes");
        float saved;
        std::memcpy(&saved, stream.bytes().data(), 4);
        check(bitsOf(saved) == bitsOf(expected_.savedFreq), "a saved state does not hold the last accepted value");
    }

    void restore(Reader& in, bool intoController) {
        std::vector<unsigned char> bytes(in.byte() % 9);
        for (auto& b : bytes) b = in.byte();
        MemoryStream stream(bytes);
        stream.setStep(in.byte() % 6);
        const tresult answer = intoController ? controller_->setComponentState(&stream) : component_->setState(&stream);
        check(answer == (bytes.size() >= 4 ? kResultOk : kResultFalse), "state restore answer");
        if (bytes.size() < 4) return;
        float stored;
        std::memcpy(&stored, bytes.data(), 4);
        if (intoController) {
            expected_.controllerFreq = boundedRestore(stored);
        } else {
            expected_.audioFreq = expected_.savedFreq = boundedRestore(stored);
        }
    }

    void connect() {
        check(controllerPoint_->connect(componentPoint_) == kResultOk, "connect answer");
        check(componentPoint_->connect(controllerPoint_) == kResultOk, "connect answer");
        expected_.connected = true;
    }

    void disconnect() {
        check(controllerPoint_->disconnect(componentPoint_) == kResultOk, "disconnect answer");
        check(componentPoint_->disconnect(controllerPoint_) == kResultOk, "disconnect answer");
        expected_.connected = false;
    }

    void texts(Reader& in) {
        String128 text;
        for (auto& c : text) c = 0x7777;
        if (controller_->getParamStringByValue(0, in.value(), text) == kResultOk) {
            bool terminated = false;
            for (char16 c : text) terminated = terminated || c == 0;
            check(terminated, "a display text without a terminator");
        }
        String128 typed = {};
        const std::size_t length = in.byte() % 20;
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint8_t b = in.byte();
            typed[i] = static_cast<char16>(b < 200 ? 32 + b % 95 : b * 257);
        }
        ParamValue value = -7.0;
        if (controller_->getParamValueByString(0, typed, value) == kResultOk) {
            check(value >= 0.0 && value <= 1.0, "a parsed text outside 0..1");
        } else {
            check(value == -7.0, "a refused text wrote a value");
        }
    }

    void arrangements(Reader& in) {
        static const SpeakerArrangement kinds[] = {SpeakerArr::kStereo, SpeakerArr::kMono, SpeakerArr::kEmpty,
                                                   SpeakerArr::k51};
        SpeakerArrangement ins[2] = {kinds[in.byte() % 4], kinds[in.byte() % 4]};
        SpeakerArrangement outs[2] = {kinds[in.byte() % 4], kinds[in.byte() % 4]};
        const int32 numIns = in.byte() % 3, numOuts = in.byte() % 3;
        const bool stereoPair =
            numIns == 1 && numOuts == 1 && ins[0] == SpeakerArr::kStereo && outs[0] == SpeakerArr::kStereo;
        check(processor_->setBusArrangements(ins, numIns, outs, numOuts) == (stereoPair ? kResultTrue : kResultFalse),
              "setBusArrangements answer");
    }

    IComponent* component_;
    IEditController* controller_;
    IAudioProcessor* processor_;
    IConnectionPoint* componentPoint_;
    IConnectionPoint* controllerPoint_;
    Expected expected_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    Session session;
    for (int steps = 0; !in.done() && steps < 2000; ++steps) session.step(in);
    return 0;
}
