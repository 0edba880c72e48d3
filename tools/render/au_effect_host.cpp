// The Audio Unit path: the module loaded by path and driven through its one
// entry, MavrelEntry, with this process playing the Component Manager. Any
// channel count: the stream format carries the file's channels and rate,
// non-interleaved float, and the unit makes one kernel per channel.

#include "tools/render/effect_host.h"

#include <cstring>

#include "hosting/au/au_host.h"

namespace mavrel::render {

namespace {

// OSStatus is an integer, so a refusal shows as its decimal code, for example "status -50".
std::string statusText(OSStatus status) { return "status " + std::to_string(status); }

// Drives one open unit for the whole render. start() must succeed before process() is called,
// because outList_ is null until then. process() lends its input to the unit through input_, and
// the unit fetches it by calling pullInput() during render.
class AuEffectHost : public EffectHost {
public:
    AuEffectHost(std::unique_ptr<hosting::AuModule> module, std::unique_ptr<hosting::AuInstance> unit)
        : module_(std::move(module)), unit_(std::move(unit)) {}

    // initialized_ is set only once start() has passed each of its steps, so a unit whose start
    // failed is closed without being uninitialized.
    ~AuEffectHost() override {
        if (initialized_) unit_->uninitialize();
        unit_.reset();  // closed before its module is unloaded
    }

    // 0 means no fixed count: start() takes whatever count the caller gives and lets the unit
    // refuse it.
    int fixedChannels() const override { return 0; }
    bool canProcessDouble() const override { return false; }

    // The order matters: an Audio Unit settles its stream formats and largest slice at initialize,
    // so these are set first. The first failing step skips the rest, and its status is the one
    // reported.
    bool start(double sampleRate, int channels, int maxFrames, std::string& error) override {
        channels_ = static_cast<UInt32>(channels);
        // One format serves both scopes, so input and output have the same channel count.
        // pullInput() and outList_ both rely on channels_ for that count.
        const AudioStreamBasicDescription format = hosting::floatFormat(sampleRate, channels_, false);
        OSStatus status = unit_->setStreamFormat(kAudioUnitScope_Input, format);
        if (status == noErr) status = unit_->setStreamFormat(kAudioUnitScope_Output, format);
        if (status != noErr) {
            error = "the Audio Unit refused " + std::to_string(channels) + " channel(s) at " +
                    std::to_string(static_cast<long long>(sampleRate)) + " Hz (" + statusText(status) + ")";
            return false;
        }
        status = unit_->setMaximumFramesPerSlice(static_cast<UInt32>(maxFrames));
        if (status == noErr) status = unit_->setRenderCallback(&AuEffectHost::pullInput, this);
        if (status == noErr) status = unit_->initialize();
        if (status != noErr) {
            error = "the Audio Unit could not be initialised (" + statusText(status) + ")";
            return false;
        }
        initialized_ = true;
        outList_ = std::make_unique<hosting::BufferList>(channels_);
        return true;
    }

    // The row's ID is the AU parameter ID.
    void setParameter(std::uint32_t id, float value) override {
        unit_->setParameter(id, kAudioUnitScope_Global, 0, value);
    }

    // Renders one slice from in to out, each an array of channels_ pointers to at least frames
    // samples. frames should not exceed the maxFrames given to start(), which is the largest slice
    // the unit was told to expect.
    bool process(float* const* in, float* const* out, int frames, std::string& error) override {
        const UInt32 n = static_cast<UInt32>(frames);
        // Set before render, since the unit calls pullInput() from inside it, and cleared right
        // after, so a pull at any other time gets an error and not a stale pointer.
        input_ = in;
        inputFrames_ = n;
        // The list is filled again for each slice because the last render may have replaced its
        // pointers or sizes. For 512 frames each buffer is 2048 bytes.
        for (UInt32 c = 0; c < channels_; ++c) outList_->set(c, 1, out[c], n * sizeof(float));
        AudioTimeStamp stamp{};
        stamp.mSampleTime = sampleTime_;
        stamp.mFlags = kAudioTimeStampSampleTimeValid;
        AudioUnitRenderActionFlags flags = 0;
        const OSStatus status = unit_->render(&flags, &stamp, 0, n, outList_->get());
        input_ = nullptr;
        if (status != noErr) {
            error = "the Audio Unit failed to render (" + statusText(status) + ")";
            return false;
        }
        // A unit may hand back buffers of its own in place of the host's.
        const AudioBufferList* list = outList_->get();
        // Each channel is checked before it is copied: a null or short buffer would otherwise be
        // read past its end.
        for (UInt32 c = 0; c < channels_; ++c) {
            const void* data = list->mBuffers[c].mData;
            if (data == nullptr || list->mBuffers[c].mDataByteSize < n * sizeof(float)) {
                error = "the Audio Unit returned no output for channel " + std::to_string(c);
                return false;
            }
            if (data != out[c]) std::memcpy(out[c], data, n * sizeof(float));
        }
        // The clock moves only after a good slice, so slices of 512 frames are stamped 0, 512,
        // 1024 and so on without gaps.
        sampleTime_ += n;
        return true;
    }

    bool process(double* const*, double* const*, int, std::string& error) override {
        error = "the Audio Unit renders in single precision only";
        return false;
    }

private:
    // The unit pulls its input for the slice being rendered.
    static OSStatus pullInput(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                              AudioBufferList* data) {
        auto* self = static_cast<AuEffectHost*>(refCon);
        // Asking for more frames than the current slice holds would read past the caller's input,
        // and a different buffer count would index past its channels.
        if (self->input_ == nullptr || data == nullptr || frames > self->inputFrames_ ||
            data->mNumberBuffers != self->channels_) {
            return -50;  // paramErr
        }
        for (UInt32 c = 0; c < self->channels_; ++c) {
            AudioBuffer& buffer = data->mBuffers[c];
            if (buffer.mData == nullptr) {
                // No memory offered: the host's own samples are lent.
                buffer.mData = self->input_[c];
                buffer.mDataByteSize = frames * sizeof(float);
            } else if (buffer.mDataByteSize >= frames * sizeof(float)) {
                std::memcpy(buffer.mData, self->input_[c], frames * sizeof(float));
            } else {
                return -50;
            }
        }
        return noErr;
    }

    // Members are destroyed in reverse order, so unit_ has to stay below module_, whose code it
    // runs.
    std::unique_ptr<hosting::AuModule> module_;
    std::unique_ptr<hosting::AuInstance> unit_;
    std::unique_ptr<hosting::BufferList> outList_;
    UInt32 channels_ = 0;
    // Borrowed from the caller of process(), and not null only while render is running.
    float* const* input_ = nullptr;
    UInt32 inputFrames_ = 0;
    Float64 sampleTime_ = 0;
    bool initialized_ = false;
};

}  // namespace

// The open of the "au" row (formats.cpp declares it there).
std::unique_ptr<EffectHost> openAuHost(const std::string& path, std::string& error) {
    // The module is loaded before the unit is opened, since the entry comes from it. On success
    // both pass to the host; on failure, whatever was made is released on return.
    std::string reason;
    std::unique_ptr<hosting::AuModule> module = hosting::AuModule::load(path, "MavrelEntry", reason);
    if (!module) {
        // rfind with position 0 is a prefix test: a reason that starts with "no entry" means the
        // module loaded but lacks the symbol.
        if (reason.rfind("no entry", 0) == 0) {
            error = "'" + path + "' is not an Audio Unit module: it has no MavrelEntry entry";
        } else {
            error = "cannot load the Audio Unit module '" + path + "': " + reason;
        }
        return nullptr;
    }
    OSStatus status = noErr;
    std::unique_ptr<hosting::AuInstance> unit = hosting::AuInstance::open(module->entry(), status);
    if (!unit) {
        error = "the Audio Unit module '" + path + "' made no instance: its entry answered " + statusText(status);
        return nullptr;
    }
    return std::make_unique<AuEffectHost>(std::move(module), std::move(unit));
}

}  // namespace mavrel::render
