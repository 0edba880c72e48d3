#pragma once
// The VST 2.4 plug-in instance: identity and capabilities, and every host
// request forwarded to the parameter model (the core's values, texts and
// chunk, in host buffers) and the engine's stereo processor.

#include <set>
#include <string>

#include "engine/stereo_processor.h"
#include "sdk/vst2/audioeffect.h"
#include "vst/parameter_model.h"

namespace mavrel::vst {

class Mavrel : public AudioEffectX {
public:
    explicit Mavrel(audioMasterCallback audioMaster);
    ~Mavrel() override;

    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) override;
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    VstInt32 getChunk(void** data, bool isPreset) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;
    VstInt32 canDo(char* text) override;
    VstPlugCategory getPlugCategory() override;
    // A rate the core refuses leaves the last good one.
    void setSampleRate(float sampleRate) override;
    // The stereo pair in and out (vst/stereo_layout.h).
    bool getInputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool getSpeakerArrangement(VstSpeakerArrangement** pluginInput,
                               VstSpeakerArrangement** pluginOutput) override;

private:
    // Transparent comparison: a host's text is looked up without a copy, so
    // canDo allocates nothing and cannot throw.
    std::set<std::string, std::less<>> canDoSet;
    // The parameter values (one atomic 32-bit word each) and programName live in the model.
    ParameterModel parameters;
    StereoProcessor processor;
    // Handed to hosts by getSpeakerArrangement; theirs to read until effClose.
    VstSpeakerArrangement inputArrangement;
    VstSpeakerArrangement outputArrangement;
};

}  // namespace mavrel::vst
