/*
 * Answers the host's extension queries with constant tables of C callbacks. findExtension picks a
 * table by its id, and the host then calls through it with the plug-in record. The port, parameter
 * and state callbacks turn that record back into the object with Mavrel::from and refuse the call
 * when that gives null. Parameter reads, flushed events and saved or loaded state all meet in the
 * one parameter store of that instance; the tables themselves hold no instance data.
 */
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

// Taking the array by reference keeps sizeof at the full field size; a plain pointer would give
// the pointer's size. Text that is too long is cut to kNameSize - 1 characters, so the last byte
// stays zero and ends the string.
void copyName(char (&field)[clap_abi::kNameSize], const char* text) {
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text, sizeof field - 1);
}

// ---- audio ports: one stereo main input and output, an in-place pair ----

// [main-thread]
std::uint32_t CLAP_CALL portCount(const clap_abi::Plugin* p, bool) {
    return Mavrel::from(p) != nullptr ? 1 : 0;
}

// [main-thread]
bool CLAP_CALL portGet(const clap_abi::Plugin* p, std::uint32_t index, bool isInput,
                       AudioPortInfo* info) {
    if (Mavrel::from(p) == nullptr || index != 0 || info == nullptr) return false;
    info->id = kMainPortId;
    copyName(info->name, isInput ? "Stereo In" : "Stereo Out");
    // The common-sample-size flag binds input and output to the same width, so a host may not mix
    // 32-bit input with 64-bit output in one call.
    info->flags = clap_abi::kAudioPortIsMain | clap_abi::kAudioPortSupports64Bits |
                  clap_abi::kAudioPortRequiresCommonSampleSize;
    info->channelCount = 2;
    info->portType = clap_abi::kPortStereo;
    // Input and output carry the same id, each in its own direction, so this value names the
    // opposite port and lets the host use one buffer for both.
    info->inPlacePair = kMainPortId;
    return true;
}

constexpr clap_abi::PluginAudioPorts kAudioPorts = {portCount, portGet};

// ---- params: the rows of the parameter table ----

// [main-thread]
std::uint32_t CLAP_CALL paramCount(const clap_abi::Plugin* p) {
    return Mavrel::from(p) != nullptr ? static_cast<std::uint32_t>(kParameterCount) : 0;
}

// [main-thread]
bool CLAP_CALL paramInfo(const clap_abi::Plugin* p, std::uint32_t index, ParamInfo* info) {
    // Here the parameter is chosen by its position in the table, while the callbacks below take
    // the id reported in info->id. The two need not be equal.
    if (Mavrel::from(p) == nullptr || index >= kParameterCount || info == nullptr) return false;
    const ParameterInfo& row = kParameters[index];
    std::memset(info, 0, sizeof *info);
    info->id = row.id;
    // The two flags are independent: an automatable row with a stepCount of 0 gets only the first,
    // and one with steps gets both.
    info->flags = (row.automatable ? clap_abi::kParamIsAutomatable : 0u) |
                  (row.stepCount > 0 ? clap_abi::kParamIsStepped : 0u);
    info->cookie = nullptr;
    copyName(info->name, row.name);
    info->minValue = row.minimum;
    info->maxValue = row.maximum;
    info->defaultValue = row.defaultValue;
    return true;
}

// [main-thread]
bool CLAP_CALL paramValue(const clap_abi::Plugin* p, std::uint32_t id, double* value) {
    const Mavrel* plugin = Mavrel::from(p);
    // An unknown id is refused before the store is asked for it, and the caller's value is left
    // untouched.
    if (plugin == nullptr || findParameter(id) == nullptr || value == nullptr) return false;
    *value = plugin->parameters().get(id);
    return true;
}

// [main-thread]
bool CLAP_CALL paramValueToText(const clap_abi::Plugin* p, std::uint32_t id, double value,
                                char* text, std::uint32_t capacity) {
    if (Mavrel::from(p) == nullptr || findParameter(id) == nullptr) return false;
    // The row is only checked for existence; the text depends on the value alone, so all
    // parameters are formatted alike.
    return valueToText(value, text, capacity);
}

// [main-thread]
bool CLAP_CALL paramTextToValue(const clap_abi::Plugin* p, std::uint32_t id, const char* text,
                                double* value) {
    const ParameterInfo* row = findParameter(id);
    if (Mavrel::from(p) == nullptr || row == nullptr || value == nullptr) return false;
    // The parser writes through a reference to the caller's value, which is why a null pointer has
    // to be refused first.
    return textToValue(*row, text, *value);
}

// [active ? audio-thread : main-thread]
void CLAP_CALL paramFlush(const clap_abi::Plugin* p, const clap_abi::InputEvents* in,
                          const clap_abi::OutputEvents*) {
    // Changes reach the parameters without a process call; nothing is written to the output
    // events.
    if (Mavrel* plugin = Mavrel::from(p)) plugin->applyEvents(in);
}

constexpr clap_abi::PluginParams kParams = {paramCount,       paramInfo,        paramValue,
                                            paramValueToText, paramTextToValue, paramFlush};

// ---- state: the chunk ----

// [main-thread]
bool CLAP_CALL stateSave(const clap_abi::Plugin* p, const clap_abi::OutputStream* stream) {
    const Mavrel* plugin = Mavrel::from(p);
    return plugin != nullptr && saveState(plugin->parameters(), stream);
}

// [main-thread]
bool CLAP_CALL stateLoad(const clap_abi::Plugin* p, const clap_abi::InputStream* stream) {
    Mavrel* plugin = Mavrel::from(p);
    return plugin != nullptr && loadState(stream, plugin->parameters());
}

constexpr clap_abi::PluginState kState = {stateSave, stateLoad};

// ---- latency and tail: none ----

// latency: [main-thread & (being-activated | active)]; tail: [main-thread | audio-thread]
std::uint32_t CLAP_CALL noFrames(const clap_abi::Plugin*) { return 0; }

// Latency and tail can share one callback because both take just the plug-in and return a frame
// count.
constexpr clap_abi::PluginLatency kLatency = {noFrames};
constexpr clap_abi::PluginTail kTail = {noFrames};

}  // namespace

// The id must not be null, as it goes straight to strcmp. An unknown id gives null, which tells
// the host that the extension is not supported. A new extension needs its table above and a line
// here.
const void* findExtension(const char* id) noexcept {
    if (std::strcmp(id, clap_abi::kExtAudioPorts) == 0) return &kAudioPorts;
    if (std::strcmp(id, clap_abi::kExtParams) == 0) return &kParams;
    if (std::strcmp(id, clap_abi::kExtState) == 0) return &kState;
    if (std::strcmp(id, clap_abi::kExtLatency) == 0) return &kLatency;
    if (std::strcmp(id, clap_abi::kExtTail) == 0) return &kTail;
    return nullptr;
}

}  // namespace mavrel::clap
