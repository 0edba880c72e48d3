// The CLAP plug-in driven by call sequences read from the input: the
// lifecycle in any order, parameter events (at any time, sorted or not, for
// any id), flushes, texts both ways, state over streams that move any number
// of bytes or fail, and blocks of audio in both precisions with missing or
// aliased buffers. Beyond "no crash", every answer is checked against what a
// host may rely on:
//  - a call the current stage does not allow is refused, and the stage moves
//    exactly as the lifecycle says;
//  - process answers an error outside processing or without usable buffers,
//    writes its frames and nothing past them, and is finite whenever every
//    value of "Freq" in force is a number and every input so far was finite
//    within +-1;
//  - the parameter reads back as last sent; a saved state is its 4 bytes and
//    a load of 4 or more bytes restores the bounded value, a shorter or
//    failing one changes nothing;
//  - value_to_text writes a terminated text within its capacity or nothing.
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

#include "tests/support/clap_step_stream.h"
#include "fuzz_input.h"
#include "hosting/clap/clap_module.h"

namespace {

using mavrel::hosting::ClapEventList;
using mavrel::hosting::ClapModule;

using mavrel::fuzz::bitsOf;
using mavrel::fuzz::boundedRestore;
using mavrel::fuzz::check;
using mavrel::test::ClapStepStream;

using mavrel::fuzz::Reader;

enum class Stage { created, initialised, active, processing };

// What a correct instance must hold now.
struct Expected {
    Stage stage = Stage::created;
    float freq = 0.5f;
    double rate = 44100.0;
    std::uint32_t maxFrames = 0;
    bool onlySaneInput = true;
};

ClapModule& module() {
    static std::unique_ptr<ClapModule> loaded = [] {
        std::string error;
        auto m = ClapModule::load(MAVREL_CLAP_PLUGIN, error);
        if (!m) {
            std::fprintf(stderr, "cannot load %s: %s\n", MAVREL_CLAP_PLUGIN, error.c_str());
            std::abort();
        }
        return m;
    }();
    return *loaded;
}

class Session {
public:
    Session() {
        host_ = mavrel::hosting::makeClapHost();
        const clap_abi::PluginFactory& factory = module().factory();
        plugin_ = factory.createPlugin(&factory, &host_, module().descriptor(0)->id);
        check(plugin_ != nullptr, "the factory made no instance");
    }
    ~Session() { plugin_->destroy(plugin_); }

    void step(Reader& in) {
        switch (in.byte() % 12) {
            case 0: lifecycle(in); break;
            case 1:
            case 2:
            case 3: process<float>(in); break;
            case 4:
            case 5: process<double>(in); break;
            case 6: flush(in); break;
            case 7: texts(in); break;
            case 8: save(in); break;
            case 9: load(in); break;
            case 10: plugin_->reset(plugin_); break;
            default: extensions(in); break;
        }
        if (expected_.stage != Stage::created) {
            double value = 0.0;
            check(params()->getValue(plugin_, 0, &value), "get_value refused");
            check(bitsOf(static_cast<float>(value)) == bitsOf(expected_.freq) ||
                      (std::isnan(value) && std::isnan(expected_.freq)),
                  "the parameter does not read back as last sent");
        }
    }

private:
    const clap_abi::PluginParams* params() const {
        return static_cast<const clap_abi::PluginParams*>(plugin_->getExtension(plugin_, clap_abi::kExtParams));
    }
    const clap_abi::PluginState* state() const {
        return static_cast<const clap_abi::PluginState*>(plugin_->getExtension(plugin_, clap_abi::kExtState));
    }

    void lifecycle(Reader& in) {
        Stage& s = expected_.stage;
        switch (in.byte() % 6) {
            case 0:
                check(plugin_->init(plugin_) == (s == Stage::created), "init answer");
                if (s == Stage::created) s = Stage::initialised;
                break;
            case 1: {
                static const double rates[] = {44100.0, 48000.0, 1.0, 8000.0, 192000.0, 0.0, -1.0, NAN};
                const double rate = rates[in.byte() % 8];
                const std::uint32_t maxFrames = 1 + in.byte() % 600;
                const std::uint32_t minFrames = in.byte() % 700;
                const bool usable = rate > 0.0 && std::isfinite(rate) && minFrames <= maxFrames;
                const bool ok = plugin_->activate(plugin_, rate, minFrames, maxFrames);
                check(ok == (s == Stage::initialised && usable), "activate answer");
                if (ok) {
                    s = Stage::active;
                    expected_.rate = rate;
                    expected_.maxFrames = maxFrames;
                }
                break;
            }
            case 2:
                plugin_->deactivate(plugin_);
                if (s == Stage::active) s = Stage::initialised;
                break;
            case 3:
                check(plugin_->startProcessing(plugin_) == (s == Stage::active), "start_processing answer");
                if (s == Stage::active) s = Stage::processing;
                break;
            case 4:
                plugin_->stopProcessing(plugin_);
                if (s == Stage::processing) s = Stage::active;
                break;
            default: plugin_->onMainThread(plugin_); break;
        }
    }

    // Events for one block; answers whether every "Freq" value in force is a number.
    bool makeEvents(Reader& in, ClapEventList& events, std::uint32_t frames) {
        bool numbers = !std::isnan(expected_.freq);
        const unsigned count = in.byte() % 5;
        for (unsigned i = 0; i < count; ++i) {
            const std::uint32_t time = in.byte() % 4 == 0 ? in.word() : (frames > 0 ? in.byte() % (frames + 1) : 0);
            const std::uint32_t id = in.byte() % 8 == 0 ? 1 + in.byte() : 0;
            const double value = in.value();
            events.addParamValue(time, id, value);
            if (id == 0) {
                expected_.freq = static_cast<float>(value);
                if (std::isnan(expected_.freq)) numbers = false;
            }
        }
        return numbers;
    }

    template <typename Sample>
    void process(Reader& in) {
        static const std::uint32_t sizes[] = {1, 2, 16, 64, 256, 512, 0, 33};
        std::uint32_t frames = sizes[in.byte() % 8];
        if (expected_.maxFrames > 0 && frames > expected_.maxFrames) frames = expected_.maxFrames;
        const unsigned layout = in.byte() % 8;  // 0..4 separate, 5 in place, 6 null channel, 7 no buffers
        const float before = expected_.freq;
        ClapEventList events;
        const bool numbers = makeEvents(in, events, frames);
        constexpr Sample kUntouched = static_cast<Sample>(-12345.0);
        std::vector<Sample> inputs(2 * (frames + 4)), outputs(2 * (frames + 4), kUntouched);
        bool saneInput = true;
        for (auto& x : inputs) {
            const std::uint8_t b = in.byte();
            x = b < 250 ? static_cast<Sample>((b - 125) / 125.0) : static_cast<Sample>(b == 250 ? NAN : 1e30);
            if (!(std::fabs(static_cast<double>(x)) <= 1.0)) saneInput = false;
        }
        Sample* in2[2] = {inputs.data(), inputs.data() + frames + 4};
        Sample* out2[2] = {outputs.data(), outputs.data() + frames + 4};
        if (layout == 5) {
            out2[0] = in2[0];
            out2[1] = in2[1];
        }
        if (layout == 6) out2[1] = nullptr;
        clap_abi::AudioBuffer input{}, output{};
        if constexpr (sizeof(Sample) == sizeof(double)) {
            input.data64 = in2;
            output.data64 = out2;
        } else {
            input.data32 = in2;
            output.data32 = out2;
        }
        input.channelCount = output.channelCount = 2;
        clap_abi::Process p{};
        p.framesCount = frames;
        if (layout != 7) {
            p.audioInputs = &input;
            p.audioOutputs = &output;
            p.audioInputsCount = p.audioOutputsCount = 1;
        }
        p.inEvents = events.list();
        const std::int32_t status = plugin_->process(plugin_, &p);
        const bool processing = expected_.stage == Stage::processing;
        const bool usable = layout < 6 || frames == 0;
        if (!processing) {
            check(status == clap_abi::kProcessError, "process outside processing was not refused");
            expected_.freq = before;  // a refused block applies nothing
            return;
        }
        check(status == (usable ? clap_abi::kProcessContinue : clap_abi::kProcessError), "process answer");
        if (layout >= 6) return;  // nothing processed, the events applied
        expected_.onlySaneInput = expected_.onlySaneInput && saneInput;
        if (layout == 5) return;  // in place: the outputs are the inputs' memory
        for (int c = 0; c < 2; ++c) {
            const Sample* o = out2[c];
            for (std::uint32_t i = frames; i < frames + 4; ++i)
                check(o[i] == kUntouched, "process wrote past its frames");
            for (std::uint32_t i = 0; i < frames; ++i) {
                if (numbers && expected_.onlySaneInput)
                    check(std::isfinite(static_cast<double>(o[i])), "output not finite");
            }
        }
    }

    void flush(Reader& in) {
        if (expected_.stage == Stage::created) return;
        ClapEventList events;
        makeEvents(in, events, 0);
        params()->flush(plugin_, events.list(), nullptr);
    }

    void texts(Reader& in) {
        if (expected_.stage == Stage::created) return;
        const std::uint32_t capacity = in.byte() % 24;
        char buffer[64];
        std::memset(buffer, 'x', sizeof buffer);
        const bool ok = params()->valueToText(plugin_, in.byte() % 8 == 0 ? 3 : 0, in.value(), buffer, capacity);
        if (ok) {
            check(std::memchr(buffer, '\0', capacity) != nullptr, "value_to_text without a terminator");
        } else {
            check(buffer[0] == 'x', "a refused value_to_text wrote");
        }
        for (std::uint32_t i = capacity; i < sizeof buffer; ++i)
            check(buffer[i] == 'x', "value_to_text wrote past its capacity");
        char text[16];
        const std::size_t length = in.byte() % sizeof text;
        for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(1 + in.byte() % 127);
        text[length] = '\0';
        double value = -7.0;
        if (params()->textToValue(plugin_, 0, text, &value)) {
            check(value >= 0.0 && value <= 1.0, "text_to_value outside the range");
        } else {
            check(value == -7.0, "a refused text_to_value wrote");
        }
    }

    void save(Reader& in) {
        if (expected_.stage == Stage::created) return;
        ClapStepStream out;
        out.step = 1 + in.byte() % 5;
        out.failAfter = in.byte() % 4 == 0 ? in.byte() % 4 : 1 << 30;
        const clap_abi::OutputStream stream = out.output();
        const bool ok = state()->save(plugin_, &stream);
        const int callsNeeded = static_cast<int>((4 + out.step - 1) / out.step);
        check(ok == (out.failAfter >= callsNeeded), "save answer");
        if (ok) {
            check(out.bytes.size() == 4, "a saved state is not 4 bytes");
            check(std::memcmp(out.bytes.data(), &expected_.freq, 4) == 0, "a saved state does not hold the value");
        }
    }

    void load(Reader& in) {
        if (expected_.stage == Stage::created) return;
        ClapStepStream source;
        const std::size_t size = in.byte() % 9;
        for (std::size_t i = 0; i < size; ++i) source.bytes.push_back(in.byte());
        source.step = 1 + in.byte() % 5;
        source.failAfter = in.byte() % 4 == 0 ? in.byte() % 4 : 1 << 30;
        const clap_abi::InputStream stream = source.input();
        const bool ok = state()->load(plugin_, &stream);
        const int callsNeeded = static_cast<int>((4 + source.step - 1) / source.step);
        check(ok == (size >= 4 && source.failAfter >= callsNeeded), "load answer");
        if (ok) {
            float stored;
            std::memcpy(&stored, source.bytes.data(), 4);
            expected_.freq = boundedRestore(stored);
        }
    }

    void extensions(Reader& in) {
        static const char* const ids[] = {"clap.audio-ports", "clap.params", "clap.state", "clap.latency",
                                          "clap.tail",        "clap.gui",    "",           "clap.params.x"};
        const char* id = ids[in.byte() % 8];
        const void* ext = plugin_->getExtension(plugin_, id);
        const bool known = std::strcmp(id, "clap.gui") != 0 && *id != '\0' && std::strcmp(id, "clap.params.x") != 0;
        check((ext != nullptr) == (known && expected_.stage != Stage::created), "get_extension answer");
    }

    clap_abi::Host host_{};
    const clap_abi::Plugin* plugin_ = nullptr;
    Expected expected_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    Session session;
    for (int steps = 0; !in.done() && steps < 2000; ++steps) session.step(in);
    return 0;
}
