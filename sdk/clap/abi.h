#pragma once
// The CLAP 1.2 binary interface between a host and a plug-in, declared from its
// public description: the module entry, the plug-in factory, the host and
// plug-in records, the process call and its events, and the extensions an
// audio effect offers. Every record is plain C layout; layout_checks.h checks the
// sizes and offsets on each target.
//
// Threads, as the interface names them:
//   [main]   the host's main thread
//   [audio]  the host's audio thread, one call at a time per instance
//   [any]    any host thread, after the plug-in's init
// Strings are UTF-8 and NUL-terminated; bool is the one-byte C++ bool.

#include <cstddef>
#include <cstdint>

// Every function pointer uses the C calling convention, spelt out on 32-bit
// Windows where a compiler flag could change the default.
#if defined(_WIN32) && !defined(_WIN64) && (defined(__i386__) || defined(_M_IX86))
#define CLAP_CALL __cdecl
#else
#define CLAP_CALL
#endif

namespace clap_abi {

struct Version {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};

// The interface version this declaration describes. A host or plug-in whose
// major version is 1 speaks it.
inline constexpr Version kVersion = {1, 2, 0};
constexpr bool isCompatible(const Version& v) { return v.major >= 1; }

struct Host;
struct Plugin;
struct Process;
struct InputEvents;
struct OutputEvents;
struct InputStream;
struct OutputStream;

// The one export of a plug-in file: the data symbol "clap_entry".
struct PluginEntry {
    Version clapVersion;
    // [main] first call; cheap, true when already initialised. Calls are
    // counted: each init is matched by one deinit.
    bool(CLAP_CALL* init)(const char* pluginPath);
    void(CLAP_CALL* deinit)();
    // [any] null for an unknown factory id.
    const void*(CLAP_CALL* getFactory)(const char* factoryId);
};

inline constexpr const char* kPluginFactoryId = "clap.plugin-factory";

struct PluginDescriptor {
    Version clapVersion;
    const char* id;    // reverse-domain, mandatory
    const char* name;  // mandatory
    const char* vendor;
    const char* url;
    const char* manualUrl;
    const char* supportUrl;
    const char* version;
    const char* description;
    const char* const* features;  // null-terminated list of keywords
};

struct PluginFactory {
    std::uint32_t(CLAP_CALL* getPluginCount)(const PluginFactory* factory);
    const PluginDescriptor*(CLAP_CALL* getPluginDescriptor)(const PluginFactory* factory,
                                                            std::uint32_t index);
    // Null for an unknown id or an incompatible host.
    const Plugin*(CLAP_CALL* createPlugin)(const PluginFactory* factory, const Host* host,
                                           const char* pluginId);
};

struct Host {
    Version clapVersion;
    void* hostData;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void*(CLAP_CALL* getExtension)(const Host* host, const char* extensionId);
    void(CLAP_CALL* requestRestart)(const Host* host);
    void(CLAP_CALL* requestProcess)(const Host* host);
    void(CLAP_CALL* requestCallback)(const Host* host);
};

// What process answers.
enum ProcessStatus : std::int32_t {
    kProcessError = 0,
    kProcessContinue = 1,
    kProcessContinueIfNotQuiet = 2,
    kProcessTail = 3,
    kProcessSleep = 4,
};

struct Plugin {
    const PluginDescriptor* desc;
    void* pluginData;
    bool(CLAP_CALL* init)(const Plugin* plugin);     // [main]
    void(CLAP_CALL* destroy)(const Plugin* plugin);  // [main], only when inactive
    // [main] the sample rate stays fixed, and every process frame count lies in
    // [minFrames, maxFrames], until deactivate.
    bool(CLAP_CALL* activate)(const Plugin* plugin, double sampleRate, std::uint32_t minFrames,
                              std::uint32_t maxFrames);
    void(CLAP_CALL* deactivate)(const Plugin* plugin);       // [main]
    bool(CLAP_CALL* startProcessing)(const Plugin* plugin);  // [audio], active
    void(CLAP_CALL* stopProcessing)(const Plugin* plugin);   // [audio], active
    void(CLAP_CALL* reset)(
        const Plugin* plugin);  // [audio], active: clears filters, keeps parameters
    std::int32_t(CLAP_CALL* process)(const Plugin* plugin, const Process* process);       // [audio]
    const void*(CLAP_CALL* getExtension)(const Plugin* plugin, const char* extensionId);  // [any]
    void(CLAP_CALL* onMainThread)(const Plugin* plugin);                                  // [main]
};

// ---- process ----

struct AudioBuffer {
    // Exactly one of the two is set: data64 only where the port supports 64-bit
    // samples and the host chose them.
    float** data32;
    double** data64;
    std::uint32_t channelCount;
    std::uint32_t latency;
    std::uint64_t constantMask;  // bit i: channel i holds one value (a hint)
};

struct EventHeader {
    std::uint32_t size;  // of the whole event
    std::uint32_t time;  // frame offset in the block; input lists are sorted by it
    std::uint16_t spaceId;
    std::uint16_t type;
    std::uint32_t flags;
};

inline constexpr std::uint16_t kCoreEventSpace = 0;
inline constexpr std::uint16_t kEventParamValue = 5;

struct ParamValueEvent {
    EventHeader header;
    std::uint32_t paramId;
    void* cookie;
    std::int32_t noteId;
    std::int16_t portIndex;
    std::int16_t channel;
    std::int16_t key;
    double value;  // plain value
};

struct InputEvents {
    void* ctx;
    std::uint32_t(CLAP_CALL* size)(const InputEvents* list);
    const EventHeader*(CLAP_CALL* get)(const InputEvents* list, std::uint32_t index);
};

struct OutputEvents {
    void* ctx;
    bool(CLAP_CALL* tryPush)(const OutputEvents* list, const EventHeader* event);
};

struct TransportEvent;  // not read by an effect without tempo

struct Process {
    std::int64_t steadyTime;
    std::uint32_t framesCount;
    const TransportEvent* transport;
    const AudioBuffer* audioInputs;
    AudioBuffer* audioOutputs;
    std::uint32_t audioInputsCount;
    std::uint32_t audioOutputsCount;
    const InputEvents* inEvents;
    const OutputEvents* outEvents;
};

// ---- extensions ----

inline constexpr const char* kExtAudioPorts = "clap.audio-ports";
inline constexpr const char* kExtParams = "clap.params";
inline constexpr const char* kExtState = "clap.state";
inline constexpr const char* kExtLatency = "clap.latency";
inline constexpr const char* kExtTail = "clap.tail";

inline constexpr std::uint32_t kInvalidId = 0xFFFFFFFFu;
inline constexpr std::size_t kNameSize = 256;
inline constexpr std::size_t kPathSize = 1024;

enum AudioPortFlags : std::uint32_t {
    kAudioPortIsMain = 1u << 0,
    kAudioPortSupports64Bits = 1u << 1,
    kAudioPortPrefers64Bits = 1u << 2,
    kAudioPortRequiresCommonSampleSize = 1u << 3,
};

inline constexpr const char* kPortStereo = "stereo";

struct AudioPortInfo {
    std::uint32_t id;
    char name[kNameSize];
    std::uint32_t flags;
    std::uint32_t channelCount;
    const char* portType;
    std::uint32_t inPlacePair;  // the other port's id, or kInvalidId
};

struct PluginAudioPorts {
    std::uint32_t(CLAP_CALL* count)(const Plugin* plugin, bool isInput);
    bool(CLAP_CALL* get)(const Plugin* plugin, std::uint32_t index, bool isInput,
                         AudioPortInfo* info);
};

enum ParamInfoFlags : std::uint32_t {
    kParamIsStepped = 1u << 0,
    kParamIsHidden = 1u << 2,
    kParamIsReadOnly = 1u << 3,
    kParamIsBypass = 1u << 4,
    kParamIsAutomatable = 1u << 5,
    kParamRequiresProcess = 1u << 15,
};

struct ParamInfo {
    std::uint32_t id;
    std::uint32_t flags;
    void* cookie;
    char name[kNameSize];
    char module[kPathSize];
    double minValue;
    double maxValue;
    double defaultValue;
};

struct PluginParams {
    std::uint32_t(CLAP_CALL* count)(const Plugin* plugin);
    bool(CLAP_CALL* getInfo)(const Plugin* plugin, std::uint32_t index, ParamInfo* info);
    bool(CLAP_CALL* getValue)(const Plugin* plugin, std::uint32_t id, double* value);
    bool(CLAP_CALL* valueToText)(const Plugin* plugin, std::uint32_t id, double value, char* text,
                                 std::uint32_t capacity);
    bool(CLAP_CALL* textToValue)(const Plugin* plugin, std::uint32_t id, const char* text,
                                 double* value);
    // Parameter events while not processing: [main] when inactive, [audio]
    // when active.
    void(CLAP_CALL* flush)(const Plugin* plugin, const InputEvents* in, const OutputEvents* out);
};

// Streams may move fewer bytes than asked: 0 is the end, negative an error.
struct InputStream {
    void* ctx;
    std::int64_t(CLAP_CALL* read)(const InputStream* stream, void* buffer, std::uint64_t size);
};

struct OutputStream {
    void* ctx;
    std::int64_t(CLAP_CALL* write)(const OutputStream* stream, const void* buffer,
                                   std::uint64_t size);
};

struct PluginState {
    bool(CLAP_CALL* save)(const Plugin* plugin, const OutputStream* stream);  // [main]
    bool(CLAP_CALL* load)(const Plugin* plugin, const InputStream* stream);   // [main]
};

struct PluginLatency {
    std::uint32_t(CLAP_CALL* get)(const Plugin* plugin);  // frames
};

inline constexpr std::uint32_t kTailInfinite = 0xFFFFFFFFu;

struct PluginTail {
    std::uint32_t(CLAP_CALL* get)(const Plugin* plugin);  // frames
};

}  // namespace clap_abi

#include "sdk/clap/layout_checks.h"
