#pragma once
// Base classes of a VST 2.4 plug-in. They own the AEffect record the host
// holds, turn the host's calls into virtual calls on the plug-in and keep the
// sample rate and block size. A plug-in derives from AudioEffectX, overrides
// what it answers, and leaves every other request to the answers here.
//
// The instance belongs to these classes from the moment the entry hands its
// record to the host; effClose deletes it.

#include <atomic>

#include "sdk/vst2/aeffect.h"

// Host threads write the sample rate, the block size and a plug-in's
// parameter words while the audio thread reads them: an atomic that needed a
// lock would put a lock on the processing path.
static_assert(std::atomic<float>::is_always_lock_free && std::atomic<VstInt32>::is_always_lock_free,
              "32-bit atomics must be lock-free");

class AudioEffect {
public:
    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    virtual ~AudioEffect();

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // Plug-in overrides, in slot order. The defaults answer "nothing here".
    // [audio] channel arrays as the host passed them: never null, and no null
    // channel among the first numInputs / numOutputs when frames > 0.
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames);
    virtual void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames);
    virtual void setParameter(VstInt32 index, float value);  // [any]
    virtual float getParameter(VstInt32 index);              // [any]
    // Texts: never called with a null pointer. Buffers hold the kVstMax* limits.
    virtual void setProgramName(char* name);
    virtual void getProgramName(char* name);
    virtual void getParameterLabel(VstInt32 index, char* label);
    virtual void getParameterDisplay(VstInt32 index, char* text);
    virtual void getParameterName(VstInt32 index, char* text);
    // data: never null. The block handed out stays the plug-in's.
    virtual VstInt32 getChunk(void** data, bool isPreset);
    // byteSize: the host's value brought into 0..INT32_MAX (negative -> 0).
    virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset);

    virtual void open();
    virtual void close();
    virtual void suspend();
    virtual void resume();
    virtual void setProgram(VstInt32 program);
    virtual VstInt32 getProgram();
    virtual void setSampleRate(float sampleRate);
    virtual void setBlockSize(VstInt32 blockSize);
    virtual bool canParameterBeAutomated(VstInt32 index);
    virtual VstInt32 getVstVersion();

    // Host request -> answer. One flat table of the opcodes this layer knows.
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt);

    AEffect* getAeffect() { return &cEffect; }
    // [audio] The rate of the latest effSetSampleRate; 44100 before any.
    float getSampleRate() const { return sampleRate.load(std::memory_order_relaxed); }
    VstInt32 getBlockSize() const { return blockSize.load(std::memory_order_relaxed); }

    // Called by the plug-in's constructor only.
    void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
    void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
    void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    void canProcessReplacing(bool state) { setFlag(effFlagsCanReplacing, state); }
    void canDoubleReplacing(bool state) { setFlag(effFlagsCanDoubleReplacing, state); }
    void programsAreChunks(bool state) { setFlag(effFlagsProgramChunks, state); }

protected:
    void setFlag(VstInt32 flag, bool state);

    audioMasterCallback audioMaster;
    AEffect cEffect;
    std::atomic<float> sampleRate;
    std::atomic<VstInt32> blockSize;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 curProgram;

private:
    VstIntPtr handleClose();
    VstIntPtr handleSetProgram(VstIntPtr value);
    VstIntPtr handleSetProgramName(void* ptr);
    VstIntPtr handleGetProgramName(void* ptr);
    VstIntPtr handleGetParamLabel(VstInt32 index, void* ptr);
    VstIntPtr handleGetParamDisplay(VstInt32 index, void* ptr);
    VstIntPtr handleGetParamName(VstInt32 index, void* ptr);
    VstIntPtr handleSetSampleRate(float opt);
    VstIntPtr handleSetBlockSize(VstIntPtr value);
    VstIntPtr handleMainsChanged(VstIntPtr value);
    VstIntPtr handleGetChunk(VstInt32 index, void* ptr);
    VstIntPtr handleSetChunk(VstInt32 index, VstIntPtr value, void* ptr);
};

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    ~AudioEffectX() override;

    // Plug-in overrides (VST 2 requests), in slot order. Texts: never null.
    virtual bool getEffectName(char* name);     // kVstMaxEffectNameLen + 1 bytes
    virtual bool getVendorString(char* text);   // kVstMaxVendorStrLen + 1 bytes
    virtual bool getProductString(char* text);  // kVstMaxProductStrLen + 1 bytes
    virtual VstInt32 getVendorVersion();
    // text: the host's, possibly null. 1 yes, -1 no, 0 undecided.
    virtual VstInt32 canDo(char* text);
    virtual VstPlugCategory getPlugCategory();
    // properties: the host's record, never null. True if written.
    virtual bool getInputProperties(VstInt32 index, VstPinProperties* properties);
    virtual bool getOutputProperties(VstInt32 index, VstPinProperties* properties);
    // Sets both to the plug-in's own records (valid until effClose) and
    // answers true, or answers false (the base: no arrangement).
    virtual bool getSpeakerArrangement(VstSpeakerArrangement** pluginInput,
                                       VstSpeakerArrangement** pluginOutput);

    // Asks the host for MIDI events only if the plug-in says it receives them.
    void resume() override;

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                         float opt) override;

protected:
    void wantEvents(VstInt32 filter = 1);

private:
    VstIntPtr handleGetEffectName(void* ptr);
    VstIntPtr handleGetVendorString(void* ptr);
    VstIntPtr handleGetProductString(void* ptr);
    VstIntPtr handleCanDo(void* ptr);
    VstIntPtr handleGetPinProperties(bool input, VstInt32 index, void* ptr);
    VstIntPtr handleGetSpeakerArrangement(VstIntPtr value, void* ptr);
};

// The plug-in's factory, called by its entry: a new instance, or null when it
// cannot be made.
AudioEffect* createInstance(audioMasterCallback audioMaster);
