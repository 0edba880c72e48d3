#pragma once
// Stand-in Audio Unit base classes: the effect base and its
// per-channel kernels. Initialize needs equal, non-zero input and output
// channel counts and the same buffer layout on both sides (-10868 otherwise)
// and asks the subclass for one kernel per channel; every render slice then
// runs each kernel over its channel:
//  - one interleaved buffer: kernel i starts at sample i, stride = channel count;
//  - one buffer per channel: kernel i gets buffer i, stride 1;
//  - in place: source and destination are the same samples.
// Bypassed, the output is the input (copied unless in place).
//
// Two more properties, rows in AUEffectBase.cpp: BypassEffect (turning it
// off while initialised resets the kernels, each kernel's Reset running on
// the calling thread) and InPlaceProcessing (whether input is pulled into the
// output buffers).

#include <atomic>
#include <vector>

#include "AUBase.h"

class AUEffectBase;

class AUKernelBase {
public:
    explicit AUKernelBase(AUEffectBase* owner) : mAudioUnit(owner) {}
    virtual ~AUKernelBase() = default;
    AUKernelBase(const AUKernelBase&) = delete;
    AUKernelBase& operator=(const AUKernelBase&) = delete;

    // Called at the unit's reset, in channel order.
    virtual void Reset() {}
    // One channel of one slice: frames samples at source[j * stride], results
    // to destination[j * stride] (which may be source). ioSilence: the base's
    // silence flag for the slice; clear it when the output is not silent.
    virtual void Process(const Float32* source, Float32* destination, UInt32 frames, UInt32 stride,
                         bool& ioSilence) = 0;

    Float64 GetSampleRate() const;
    AudioUnitParameterValue GetParameter(AudioUnitParameterID id) const;
    UInt32 GetChannelNum() const { return mChannelNum; }
    void SetChannelNum(UInt32 channel) { mChannelNum = channel; }

protected:
    AUEffectBase* mAudioUnit;
    UInt32 mChannelNum = 0;
};

class AUEffectBase : public AUBase {
public:
    AUEffectBase(ComponentInstance instance, bool inProcessesInPlace = true);
    ~AUEffectBase() override;

    OSStatus Initialize() override;
    void Cleanup() override;
    OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override;
    // BypassEffect and InPlaceProcessing, then the base's rows.
    const AUPropertyRow* FindPropertyRow(AudioUnitPropertyID id) const override;
    bool ProcessesInPlace() const override { return mProcessesInPlace.load(std::memory_order_relaxed); }
    void ProcessBufferLists(const AudioBufferList& input, AudioBufferList& output, UInt32 start, UInt32 frames,
                            bool& ioSilence) override;

    // A new kernel for one channel, owned by the base from then on.
    virtual AUKernelBase* NewKernel() { return nullptr; }

    bool IsBypassEffect() const { return mBypassEffect.load(std::memory_order_acquire); }
    void SetBypassEffect(bool bypass);
    void SetProcessesInPlace(bool inPlace) { mProcessesInPlace.store(inPlace, std::memory_order_relaxed); }
    UInt32 KernelCount() const { return static_cast<UInt32>(mKernelList.size()); }
    // Channel i's kernel, null past the last one.
    AUKernelBase* GetKernel(UInt32 i) const { return i < mKernelList.size() ? mKernelList[i] : nullptr; }

private:
    std::vector<AUKernelBase*> mKernelList;
    std::atomic<bool> mBypassEffect{false};
    std::atomic<bool> mProcessesInPlace;
};
