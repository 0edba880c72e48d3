#include "clap/extensions.h"

#include <cstring>

#include "clap/parameter_text.h"
#include "clap/plugin.h"
#include "clap/state_stream.h"
#include "core/parameters.h"

namespace mavrel::clap {
namespace {

using clap_abi::AudioPortInfo;
using clap_abi::ParamInfo;

constexpr std::uint32_t kMainPortId = 0;

void copyName(char (&field)[clap_abi::kNameSize], const char* text) {
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text, sizeof field - 1);
}

// ---- audio ports: one stereo main input and output, an in-place pair ----

std::uint32_t CLAP_CALL portCount(const clap_abi::Plugin* p, bool) {
    return Plugin::from(p) != nullptr ? 1 : 0;
}

bool CLAP_CALL portGet(const clap_abi::Plugin* p, std::uint32_t index, bool isInput,
                       AudioPortInfo* info) {
    if (Plugin::from(p) == nullptr || index != 0 || info == nullptr) return false;
    info->id = kMainPortId;
    copyName(info->name, isInput ? "Stereo In" : "Stereo Out");
    info->flags = clap_abi::kAudioPortIsMain | clap_abi::kAudioPortSupports64Bits |
                  clap_abi::kAudioPortRequiresCommonSampleSize;
    info->channelCount = 2;
    info->portType = clap_abi::kPortStereo;
    info->inPlacePair = kMainPortId;
    return true;
}

constexpr clap_abi::PluginAudioPorts kAudioPorts = {portCount, portGet};

// ---- params: "Freq", 0 to 1 ----

std::uint32_t CLAP_CALL paramCount(const clap_abi::Plugin* p) {
    return Plugin::from(p) != nullptr ? 1 : 0;
}

bool CLAP_CALL paramInfo(const clap_abi::Plugin* p, std::uint32_t index, ParamInfo* info) {
    if (Plugin::from(p) == nullptr || index != 0 || info == nullptr) return false;
    std::memset(info, 0, sizeof *info);
    info->id = kFreqId;
    info->flags = (kFreqParameter.automatable ? clap_abi::kParamIsAutomatable : 0u) |
                  (kFreqParameter.stepCount > 0 ? clap_abi::kParamIsStepped : 0u);
    info->cookie = nullptr;
    copyName(info->name, kFreqParameter.name);
    info->minValue = kFreqParameter.minimum;
    info->maxValue = kFreqParameter.maximum;
    info->defaultValue = kFreqParameter.defaultValue;
    return true;
}

bool CLAP_CALL paramValue(const clap_abi::Plugin* p, std::uint32_t id, double* value) {
    const Plugin* plugin = Plugin::from(p);
    if (plugin == nullptr || id != kFreqId || value == nullptr) return false;
    *value = plugin->freq();
    return true;
}

bool CLAP_CALL paramValueToText(const clap_abi::Plugin* p, std::uint32_t id, double value,
                                char* text, std::uint32_t capacity) {
    if (Plugin::from(p) == nullptr || id != kFreqId) return false;
    return freqValueToText(value, text, capacity);
}

bool CLAP_CALL paramTextToValue(const clap_abi::Plugin* p, std::uint32_t id, const char* text,
                                double* value) {
    if (Plugin::from(p) == nullptr || id != kFreqId || value == nullptr) return false;
    return freqTextToValue(text, *value);
}

void CLAP_CALL paramFlush(const clap_abi::Plugin* p, const clap_abi::InputEvents* in,
                          const clap_abi::OutputEvents*) {
    if (Plugin* plugin = Plugin::from(p)) plugin->applyEvents(in);
}

constexpr clap_abi::PluginParams kParams = {paramCount,       paramInfo,        paramValue,
                                            paramValueToText, paramTextToValue, paramFlush};

// ---- state: the 4-byte chunk ----

bool CLAP_CALL stateSave(const clap_abi::Plugin* p, const clap_abi::OutputStream* stream) {
    const Plugin* plugin = Plugin::from(p);
    return plugin != nullptr && saveFreq(plugin->freq(), stream);
}

bool CLAP_CALL stateLoad(const clap_abi::Plugin* p, const clap_abi::InputStream* stream) {
    Plugin* plugin = Plugin::from(p);
    float value = 0.0f;
    if (plugin == nullptr || !loadFreq(stream, value)) return false;
    plugin->setFreq(value);
    return true;
}

constexpr clap_abi::PluginState kState = {stateSave, stateLoad};

// ---- latency and tail: none ----

std::uint32_t CLAP_CALL noFrames(const clap_abi::Plugin*) { return 0; }

constexpr clap_abi::PluginLatency kLatency = {noFrames};
constexpr clap_abi::PluginTail kTail = {noFrames};

}  // namespace

const void* findExtension(const char* id) noexcept {
    if (std::strcmp(id, clap_abi::kExtAudioPorts) == 0) return &kAudioPorts;
    if (std::strcmp(id, clap_abi::kExtParams) == 0) return &kParams;
    if (std::strcmp(id, clap_abi::kExtState) == 0) return &kState;
    if (std::strcmp(id, clap_abi::kExtLatency) == 0) return &kLatency;
    if (std::strcmp(id, clap_abi::kExtTail) == 0) return &kTail;
    return nullptr;
}

}  // namespace mavrel::clap
