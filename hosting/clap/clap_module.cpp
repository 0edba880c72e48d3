/*
 * Opens a CLAP plug-in file, makes instances through its factory and calls them as a host would.
 * Loading checks and initialises the file's entry before asking it for the factory, and creation
 * then ties each plug-in to a host record. An instance keeps two flags, active and processing,
 * which hold the start and stop calls in order. Events and state bytes cross through C function
 * tables whose ctx pointer leads back to objects here, so those objects must outlive the calls
 * that use them.
 */
#include "hosting/clap/clap_module.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace mavrel::hosting {
namespace {

const void* CLAP_CALL noExtension(const clap_abi::Host*, const char*) { return nullptr; }
void CLAP_CALL noRequest(const clap_abi::Host*) {}

std::uint32_t CLAP_CALL noEvents(const clap_abi::InputEvents*) { return 0; }
const clap_abi::EventHeader* CLAP_CALL noEvent(const clap_abi::InputEvents*, std::uint32_t) {
    return nullptr;
}
const clap_abi::InputEvents kNoEvents = {nullptr, noEvents, noEvent};

// Answering true tells the plug-in its output event was accepted, though nothing is kept.
bool CLAP_CALL dropEvent(const clap_abi::OutputEvents*, const clap_abi::EventHeader*) {
    return true;
}
const clap_abi::OutputEvents kDropEvents = {nullptr, dropEvent};

struct ByteSink {
    std::vector<unsigned char> bytes;
};

// Takes the whole block in one call, so the plug-in never sees a short write.
std::int64_t CLAP_CALL writeToSink(const clap_abi::OutputStream* stream, const void* data,
                                   std::uint64_t size) {
    auto* sink = static_cast<ByteSink*>(stream->ctx);
    const auto* bytes = static_cast<const unsigned char*>(data);
    sink->bytes.insert(sink->bytes.end(), bytes, bytes + size);
    return static_cast<std::int64_t>(size);
}

struct ByteSource {
    const std::vector<unsigned char>* bytes;
    std::size_t position;
};

// Hands out at most what is left and returns 0 at the end, which CLAP reads as end of stream. With
// 10 bytes held and position 8, a request for 4 copies 2, and the next one returns 0.
std::int64_t CLAP_CALL readFromSource(const clap_abi::InputStream* stream, void* data,
                                      std::uint64_t size) {
    auto* source = static_cast<ByteSource*>(stream->ctx);
    const std::size_t left = source->bytes->size() - source->position;
    const std::size_t n = size < left ? static_cast<std::size_t>(size) : left;
    std::memcpy(data, source->bytes->data() + source->position, n);
    source->position += n;
    return static_cast<std::int64_t>(n);
}

// Builds one stereo input and one stereo output port on the stack, so the buffers and the process
// record are valid only until the plug-in's process returns.
template <typename Sample>
std::int32_t processStereo(const clap_abi::Plugin* plugin, Sample* const* inputs,
                           Sample* const* outputs, std::uint32_t frames,
                           const ClapEventList* events) {
    Sample* in[2] = {inputs[0], inputs[1]};
    Sample* out[2] = {outputs[0], outputs[1]};
    clap_abi::AudioBuffer input{};
    clap_abi::AudioBuffer output{};
    // Only the pointer matching the sample width is filled in, which is how the plug-in tells
    // 32-bit from 64-bit audio.
    if constexpr (sizeof(Sample) == sizeof(double)) {
        input.data64 = in;
        output.data64 = out;
    } else {
        input.data32 = in;
        output.data32 = out;
    }
    input.channelCount = 2;
    output.channelCount = 2;
    clap_abi::Process process{};
    // In CLAP, -1 says that no steady sample clock is available.
    process.steadyTime = -1;
    process.framesCount = frames;
    process.audioInputs = &input;
    process.audioOutputs = &output;
    process.audioInputsCount = 1;
    process.audioOutputsCount = 1;
    process.inEvents = events != nullptr ? events->list() : &kNoEvents;
    process.outEvents = &kDropEvents;
    return plugin->process(plugin, &process);
}

}  // namespace

clap_abi::Host makeClapHost(clap_abi::Version version) {
    clap_abi::Host host{};
    host.clapVersion = version;
    host.name = "Mavrel test host";
    host.vendor = "quorlix";
    host.url = "";
    host.version = "1.0.0";
    host.getExtension = noExtension;
    host.requestRestart = noRequest;
    host.requestProcess = noRequest;
    host.requestCallback = noRequest;
    return host;
}

// The table carries this object's own address, so a copied list would still read the events of the
// first one; hence the deleted copies.
ClapEventList::ClapEventList() : list_{this, size, get} {}

// Events are handed out in the order added, without sorting. CLAP expects ascending times within a
// block, so add them that way.
void ClapEventList::addParamValue(std::uint32_t time, std::uint32_t paramId, double value) {
    clap_abi::ParamValueEvent event{};
    // The header states the size of the whole event, not of the header alone.
    event.header.size = sizeof event;
    event.header.time = time;
    event.header.spaceId = clap_abi::kCoreEventSpace;
    event.header.type = clap_abi::kEventParamValue;
    event.paramId = paramId;
    // In CLAP, -1 in these four fields is a wildcard, so the value applies to the parameter as a
    // whole rather than to one note.
    event.noteId = -1;
    event.portIndex = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    events_.push_back(event);
}

std::uint32_t CLAP_CALL ClapEventList::size(const clap_abi::InputEvents* list) {
    return static_cast<std::uint32_t>(static_cast<const ClapEventList*>(list->ctx)->events_.size());
}

// The pointer leads into the vector, so a later addParamValue or clear may invalidate it.
const clap_abi::EventHeader* CLAP_CALL ClapEventList::get(const clap_abi::InputEvents* list,
                                                          std::uint32_t index) {
    const auto& events = static_cast<const ClapEventList*>(list->ctx)->events_;
    return index < events.size() ? &events[index].header : nullptr;
}

std::unique_ptr<ClapModule> ClapModule::load(const std::string& path, std::string& error) {
    auto library = SharedLibrary::load(path, error);
    if (!library) return nullptr;
    const auto* entry = static_cast<const clap_abi::PluginEntry*>(library->symbol("clap_entry"));
    if (entry == nullptr) {
        error = "no clap_entry";
        return nullptr;
    }
    // The version and the three function pointers are checked before the first call through them.
    if (!clap_abi::isCompatible(entry->clapVersion) || entry->init == nullptr ||
        entry->deinit == nullptr || entry->getFactory == nullptr) {
        error = "clap_entry is not a CLAP 1 entry";
        return nullptr;
    }
    // CLAP forbids deinit after a failed init, so this path leaves without it, unlike the missing
    // factory below.
    if (!entry->init(path.c_str())) {
        error = "the entry's init failed";
        return nullptr;
    }
    const auto* factory =
        static_cast<const clap_abi::PluginFactory*>(entry->getFactory(clap_abi::kPluginFactoryId));
    if (factory == nullptr) {
        entry->deinit();
        error = "no plug-in factory";
        return nullptr;
    }
    return std::unique_ptr<ClapModule>(new ClapModule(std::move(library), entry, factory));
}

// This body runs before library_ is destroyed, so the code of deinit is still loaded.
ClapModule::~ClapModule() { entry_->deinit(); }

std::uint32_t ClapModule::pluginCount() const { return factory_->getPluginCount(factory_); }

const clap_abi::PluginDescriptor* ClapModule::descriptor(std::uint32_t index) const {
    return factory_->getPluginDescriptor(factory_, index);
}

// Without a host from the caller, one is made here and handed to the instance. A caller's own host
// is not kept, so it must outlive the instance.
std::unique_ptr<ClapInstance> ClapModule::create(const char* pluginId,
                                                 const clap_abi::Host* host) const {
    std::unique_ptr<clap_abi::Host> ownHost;
    if (host == nullptr) {
        ownHost = std::make_unique<clap_abi::Host>(makeClapHost());
        host = ownHost.get();
    }
    const clap_abi::Plugin* plugin = factory_->createPlugin(factory_, host, pluginId);
    if (plugin == nullptr) return nullptr;
    // A plug-in whose init fails must still be destroyed, and that happens while ownHost is alive.
    if (!plugin->init(plugin)) {
        plugin->destroy(plugin);
        return nullptr;
    }
    // Moving the unique_ptr leaves the host record at the same address, so the pointer given to
    // createPlugin stays valid.
    return std::make_unique<ClapInstance>(plugin, std::move(ownHost));
}

ClapInstance::ClapInstance(const clap_abi::Plugin* plugin, std::unique_ptr<clap_abi::Host> ownHost)
    : plugin_(plugin), ownHost_(std::move(ownHost)) {}

// The plug-in is destroyed in the body, before the ownHost_ member it may still call goes away.
ClapInstance::~ClapInstance() {
    stopProcessing();
    deactivate();
    plugin_->destroy(plugin_);
}

// False means either a refusal by the plug-in or an instance that was already active, which stays
// active.
bool ClapInstance::activate(double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames) {
    if (active_) return false;
    active_ = plugin_->activate(plugin_, sampleRate, minFrames, maxFrames);
    return active_;
}

// Processing is stopped first, which keeps the rule that processing_ is true only while active_
// is.
void ClapInstance::deactivate() {
    if (!active_) return;
    stopProcessing();
    plugin_->deactivate(plugin_);
    active_ = false;
}

bool ClapInstance::startProcessing() {
    if (!active_ || processing_) return false;
    processing_ = plugin_->startProcessing(plugin_);
    return processing_;
}

void ClapInstance::stopProcessing() {
    if (!processing_) return;
    plugin_->stopProcessing(plugin_);
    processing_ = false;
}

// Neither overload checks the flags; the caller must have activated the instance and started
// processing.
std::int32_t ClapInstance::process(float* const* inputs, float* const* outputs,
                                   std::uint32_t frames, const ClapEventList* events) {
    return processStereo(plugin_, inputs, outputs, frames, events);
}

std::int32_t ClapInstance::process(double* const* inputs, double* const* outputs,
                                   std::uint32_t frames, const ClapEventList* events) {
    return processStereo(plugin_, inputs, outputs, frames, events);
}

// Addresses parameter id 0 only. True means the flush was made, not that the plug-in took the
// value.
bool ClapInstance::setParamNow(double value) {
    const auto* params = extension<clap_abi::PluginParams>(clap_abi::kExtParams);
    if (params == nullptr) return false;
    ClapEventList events;
    events.addParamValue(0, 0, value);
    params->flush(plugin_, events.list(), &kDropEvents);
    return true;
}

double ClapInstance::paramValue() {
    const auto* params = extension<clap_abi::PluginParams>(clap_abi::kExtParams);
    double value = std::numeric_limits<double>::quiet_NaN();
    // NaN is returned afresh because a plug-in may write to value and still answer false.
    if (params == nullptr || !params->getValue(plugin_, 0, &value)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return value;
}

std::vector<unsigned char> ClapInstance::saveState() {
    const auto* state = extension<clap_abi::PluginState>(clap_abi::kExtState);
    if (state == nullptr) return {};
    ByteSink sink;
    const clap_abi::OutputStream stream = {&sink, writeToSink};
    // Bytes written before a failure are dropped. An empty result can also mean no state
    // extension, or a plug-in that wrote nothing.
    if (!state->save(plugin_, &stream)) return {};
    return sink.bytes;
}

// Reads straight from the caller's bytes without a copy, through a source that lives only for this
// call.
bool ClapInstance::loadState(const std::vector<unsigned char>& bytes) {
    const auto* state = extension<clap_abi::PluginState>(clap_abi::kExtState);
    if (state == nullptr) return false;
    ByteSource source{&bytes, 0};
    const clap_abi::InputStream stream = {&source, readFromSource};
    return state->load(plugin_, &stream);
}

}  // namespace mavrel::hosting
