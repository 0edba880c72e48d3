#include "vst/mavrel.h"

#include <cstddef>
#include <string_view>

#include "core/identity.h"
#include "core/parameters.h"
#include "core/sample_rate.h"
#include "vst/bounded_copy.h"
#include "vst/stereo_layout.h"

namespace mavrel::vst {
namespace {

constexpr const char* kEffectName = mavrel::identity::kEffectName;
constexpr const char* kVendor = mavrel::identity::kVendor;
constexpr const char* kProduct = mavrel::identity::kProduct;
constexpr VstInt32 kVendorVersion = mavrel::identity::kVstVendorVersion;
constexpr VstInt32 kUniqueId = static_cast<VstInt32>(mavrel::identity::kVstUniqueId);
constexpr VstInt32 kNumPrograms = 0;
constexpr VstInt32 kNumParams = static_cast<VstInt32>(kParameterCount);

// canDo texts are short words; a host text with no terminator this far in is
// no known capability, and scanning further would read past its buffer.
constexpr std::size_t kCanDoTextScan = 256;

}  // namespace

// The model sets every parameter to its default and programName ("Default") as it is constructed,
// before the processor draws its two noise seeds; the model touches no rand,
// so the seeds are the first two draws of this constructor.
Mavrel::Mavrel(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kNumPrograms, kNumParams),
      inputArrangement(stereoArrangement()),
      outputArrangement(stereoArrangement()) {
    canDoSet.insert("plugAsChannelInsert");
    canDoSet.insert("plugAsSend");
    canDoSet.insert("x2in2out");
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kUniqueId);
    canProcessReplacing(true);
    canDoubleReplacing(true);
    programsAreChunks(true);
}

Mavrel::~Mavrel() = default;

void Mavrel::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    const Settings settings = parameters.settings();
    const double rate = static_cast<double>(getSampleRate());
    processor.processFloat(inputs[0], inputs[1], outputs[0], outputs[1], sampleFrames, settings,
                           rate);
}

void Mavrel::processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) {
    const Settings settings = parameters.settings();
    const double rate = static_cast<double>(getSampleRate());
    processor.processDouble(inputs[0], inputs[1], outputs[0], outputs[1], sampleFrames, settings,
                            rate);
}

void Mavrel::setSampleRate(float sampleRate) {
    if (isAcceptedSampleRate(static_cast<double>(sampleRate)))
        AudioEffectX::setSampleRate(sampleRate);
}

bool Mavrel::getInputProperties(VstInt32 index, VstPinProperties* properties) {
    return describeStereoPin(true, index, properties);
}

bool Mavrel::getOutputProperties(VstInt32 index, VstPinProperties* properties) {
    return describeStereoPin(false, index, properties);
}

bool Mavrel::getSpeakerArrangement(VstSpeakerArrangement** pluginInput,
                                   VstSpeakerArrangement** pluginOutput) {
    if (pluginInput == nullptr || pluginOutput == nullptr) return false;
    *pluginInput = &inputArrangement;
    *pluginOutput = &outputArrangement;
    return true;
}

void Mavrel::setParameter(VstInt32 index, float value) { parameters.setParameter(index, value); }

float Mavrel::getParameter(VstInt32 index) { return parameters.getParameter(index); }

void Mavrel::setProgramName(char* name) { parameters.setProgramName(name); }

void Mavrel::getProgramName(char* name) { parameters.getProgramName(name); }

void Mavrel::getParameterLabel(VstInt32 index, char* label) {
    parameters.getParameterLabel(index, label);
}

// The display text is the core's: the base classes' float2string form with
// a limit of 8, plus fixed forms for values that form cannot hold in 8
// characters. The base therefore offers no float2string of its own.
void Mavrel::getParameterDisplay(VstInt32 index, char* text) {
    parameters.getParameterDisplay(index, text);
}

void Mavrel::getParameterName(VstInt32 index, char* text) {
    parameters.getParameterName(index, text);
}

VstInt32 Mavrel::getChunk(void** data, bool) { return parameters.getChunk(data); }

VstInt32 Mavrel::setChunk(void* data, VstInt32 byteSize, bool) {
    return parameters.setChunk(data, byteSize);
}

bool Mavrel::getEffectName(char* name) {
    if (name == nullptr) return false;
    boundedCopy(name, kEffectName, kVstMaxEffectNameLen);
    return true;
}

bool Mavrel::getVendorString(char* text) {
    if (text == nullptr) return false;
    boundedCopy(text, kVendor, kVstMaxVendorStrLen);
    return true;
}

bool Mavrel::getProductString(char* text) {
    if (text == nullptr) return false;
    boundedCopy(text, kProduct, kVstMaxProductStrLen);
    return true;
}

VstInt32 Mavrel::getVendorVersion() { return kVendorVersion; }

VstInt32 Mavrel::canDo(char* text) {
    if (text == nullptr) return -1;
    std::size_t length = 0;
    while (length < kCanDoTextScan && text[length] != '\0') ++length;
    const std::string_view wanted(text, length);
    return canDoSet.find(wanted) != canDoSet.end() ? 1 : -1;
}

VstPlugCategory Mavrel::getPlugCategory() { return kPlugCategEffect; }

}  // namespace mavrel::vst
