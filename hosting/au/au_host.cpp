/*
 * Sends requests to a component's entry and answers the calls the component makes back. AuModule
 * finds the entry, AuInstance::open creates the record whose address serves as the instance
 * handle, and later calls go through send, or sendRender for rendering, with the storage pointer
 * read from that record. The component sets that pointer through SetComponentInstanceStorage, so
 * the record must exist before the open request and outlive the close request. AudioUnitRender
 * lets a component render another unit by the same path.
 */
#include "au_host.h"

#include <dlfcn.h>

#include <atomic>

#include "au_bundle.h"
#include "host_instance.h"

namespace mavrel::hosting {

namespace {

// Atomic because it may be set on one thread while a component stores its object on another.
std::atomic<StorageHook> storageHook{nullptr};

// The LP64 request: 16 bytes before params[1], then one slot per argument.
struct Request {
    UInt8 flags;
    UInt8 paramSize;
    SInt16 what;
    // Spelled out so that the header is 1 + 1 + 2 + 4 = 8 bytes and params starts on a pointer
    // boundary.
    UInt32 padding;
    // The instance and at most five arguments.
    long params[6];
};
// send and sendRender cast a Request to ComponentParameters, which works only while both place
// params at the same offset.
static_assert(offsetof(Request, params) == offsetof(ComponentParameters, params),
              "request header matches the Component Manager's");
static_assert(offsetof(Request, params) + sizeof(long) == 16, "first argument at offset 16");

// The entry is called as the Component Manager calls it: through the
// platform's routine type, whose second parameter is the opaque storage,
// whatever pointer type the component's own declaration gives it. The two
// agree in the C calling convention; clang's function-type check, which
// compares the C++ types, is off for this one call.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
OSStatus
send(AuComponentEntry entry, void* storage, SInt16 selector, ComponentInstance instance,
     std::initializer_list<long> arguments) {
    Request request{};
    // A sixth argument would be written past params[5].
    if (arguments.size() > 5) return paramErr;
    request.what = selector;
    // The instance is not counted: three arguments give 24 bytes, none gives 0.
    request.paramSize = static_cast<UInt8>(arguments.size() * sizeof(long));
    request.params[0] = reinterpret_cast<long>(instance);
    std::size_t i = 1;
    for (long argument : arguments) request.params[i++] = argument;
    return entry(reinterpret_cast<ComponentParameters*>(&request), storage);
}

// A value in its slot's low bytes, the rest zero.
template <typename T>
long slot(T value) {
    static_assert(sizeof(T) <= sizeof(long), "one slot per argument");
    long word = 0;
    // Copies the bits instead of converting the value: the float 1.0 becomes 0x3F800000, not 1,
    // and a 16-bit -1 becomes 0xFFFF without sign extension. The component reads the slot back at
    // the argument's own width.
    std::memcpy(&word, &value, sizeof value);
    return word;
}

// The render request, sent on every render as lean as a host sends it: the
// arguments written straight into their slots, with no list to copy.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
OSStatus
sendRender(const HostInstanceRecord& record, AudioUnit unit, AudioUnitRenderActionFlags* flags,
           const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames, AudioBufferList* data) {
    Request request{};
    request.what = kAudioUnitRenderSelect;
    // Five arguments of 8 bytes, 40 in all; the instance in params[0] is again left out.
    request.paramSize = 5 * sizeof(long);
    request.params[0] = reinterpret_cast<long>(unit);
    request.params[1] = slot(flags);
    request.params[2] = slot(timeStamp);
    request.params[3] = slot(bus);
    request.params[4] = slot(frames);
    request.params[5] = slot(data);
    return record.entry(reinterpret_cast<ComponentParameters*>(&request), record.storage.load());
}

}  // namespace

// ---- module ----

AuModule::AuModule(void* handle, std::unique_ptr<AuBundle> bundle, AuComponentEntry entry)
    : handle_(handle), bundle_(std::move(bundle)), entry_(entry) {}

// The file's first bytes choose the loader, not its name or extension. On each failure path
// whatever was already loaded is released before null is returned.
std::unique_ptr<AuModule> AuModule::load(const std::string& path, const std::string& entryName,
                                         std::string& error) {
    if (isMachO(path)) {
        std::unique_ptr<AuBundle> bundle = AuBundle::load(path, error);
        if (!bundle) return nullptr;
        const void* symbol = bundle->image().findExport("_" + entryName);
        if (symbol == nullptr) {
            error = "no entry _" + entryName + " in " + path;
            return nullptr;
        }
        AuComponentEntry entry;
        // Copies the address bits because a pointer to const data has no plain cast to a function
        // pointer.
        std::memcpy(&entry, &symbol, sizeof entry);
        // The null handle tells the destructor that there is nothing to dlclose; the bundle member
        // unloads the image.
        return std::unique_ptr<AuModule>(new AuModule(nullptr, std::move(bundle), entry));
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* message = dlerror();
        error = message != nullptr ? message : "dlopen failed";
        return nullptr;
    }
    void* symbol = dlsym(handle, entryName.c_str());
    if (symbol == nullptr) {
        error = "no entry " + entryName + " in " + path;
        // No AuModule owns the handle yet, so it is closed by hand here.
        dlclose(handle);
        return nullptr;
    }
    AuComponentEntry entry;
    std::memcpy(&entry, &symbol, sizeof entry);
    return std::unique_ptr<AuModule>(new AuModule(handle, nullptr, entry));
}

AuModule::~AuModule() {
    if (handle_ != nullptr) dlclose(handle_);
}

// ---- instance ----

std::unique_ptr<AuInstance> AuInstance::open(AuComponentEntry entry, OSStatus& status) {
    // The storage starts null and the entry receives null for the open request; the component
    // fills it in by calling SetComponentInstanceStorage with this handle.
    auto* record = new HostInstanceRecord{{{0}}, entry, {nullptr}};
    auto* instance = reinterpret_cast<ComponentInstance>(record);
    status = send(entry, nullptr, kComponentOpenSelect, instance, {});
    // An instance that failed to open gets no close request; only the record is freed.
    if (status != noErr) {
        delete record;
        return nullptr;
    }
    return std::unique_ptr<AuInstance>(new AuInstance(record));
}

AuInstance::~AuInstance() {
    // Sent while the record is still alive, because the component may use its handle, for instance
    // to fetch its storage, while closing. The status is dropped.
    call(kComponentCloseSelect, {});
    delete record_;
}

AudioUnit AuInstance::unit() const { return reinterpret_cast<AudioUnit>(record_); }

void* AuInstance::storage() const { return record_->storage.load(); }

// Reads the storage afresh for each request, so a pointer the component has replaced is used from
// the next call on.
OSStatus AuInstance::call(SInt16 selector, std::initializer_list<long> arguments) const {
    return send(record_->entry, storage(), selector, unit(), arguments);
}

ComponentResult AuInstance::version() const { return call(kComponentVersionSelect, {}); }

ComponentResult AuInstance::canDo(SInt16 selector) const {
    // The selector asked about travels as an argument; the request's own selector is the can-do
    // one.
    return call(kComponentCanDoSelect, {slot(selector)});
}

OSStatus AuInstance::initialize() const { return call(kAudioUnitInitializeSelect, {}); }

OSStatus AuInstance::uninitialize() const { return call(kAudioUnitUninitializeSelect, {}); }

// The slots follow the parameter order of this declaration. Pointers travel as addresses, so the
// component writes its answers straight into the caller's variables.
OSStatus AuInstance::getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                     AudioUnitElement element, UInt32* size,
                                     Boolean* writable) const {
    return call(kAudioUnitGetPropertyInfoSelect,
                {slot(id), slot(scope), slot(element), slot(size), slot(writable)});
}

// On entry ioSize holds the room at data, on return the bytes the component reports.
OSStatus AuInstance::getProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                 AudioUnitElement element, void* data, UInt32* ioSize) const {
    return call(kAudioUnitGetPropertySelect,
                {slot(id), slot(scope), slot(element), slot(data), slot(ioSize)});
}

OSStatus AuInstance::setProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                 AudioUnitElement element, const void* data, UInt32 size) const {
    return call(kAudioUnitSetPropertySelect,
                {slot(id), slot(scope), slot(element), slot(data), slot(size)});
}

OSStatus AuInstance::getParameter(AudioUnitParameterID id, AudioUnitScope scope,
                                  AudioUnitElement element, AudioUnitParameterValue* value) const {
    return call(kAudioUnitGetParameterSelect, {slot(id), slot(scope), slot(element), slot(value)});
}

OSStatus AuInstance::setParameter(AudioUnitParameterID id, AudioUnitScope scope,
                                  AudioUnitElement element, AudioUnitParameterValue value,
                                  UInt32 bufferOffset) const {
    // The value is a float and goes as its bit pattern; a plain conversion to long would lose the
    // fraction.
    return call(kAudioUnitSetParameterSelect,
                {slot(id), slot(scope), slot(element), slot(value), slot(bufferOffset)});
}

OSStatus AuInstance::reset(AudioUnitScope scope, AudioUnitElement element) const {
    return call(kAudioUnitResetSelect, {slot(scope), slot(element)});
}

OSStatus AuInstance::render(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                            UInt32 bus, UInt32 frames, AudioBufferList* data) const {
    return sendRender(*record_, unit(), flags, timeStamp, bus, frames, data);
}

OSStatus AuInstance::scheduleParameters(const AudioUnitParameterEvent* events, UInt32 count) const {
    return call(kAudioUnitScheduleParametersSelect, {slot(events), slot(count)});
}

OSStatus AuInstance::addPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                         void* refCon) const {
    return call(kAudioUnitAddPropertyListenerSelect, {slot(id), slot(proc), slot(refCon)});
}

// Sends no refCon, so the request cannot tell apart two registrations of the same proc;
// removePropertyListenerWithUserData can.
OSStatus AuInstance::removePropertyListener(AudioUnitPropertyID id,
                                            AudioUnitPropertyListenerProc proc) const {
    return call(kAudioUnitRemovePropertyListenerSelect, {slot(id), slot(proc)});
}

OSStatus AuInstance::removePropertyListenerWithUserData(AudioUnitPropertyID id,
                                                        AudioUnitPropertyListenerProc proc,
                                                        void* refCon) const {
    return call(kAudioUnitRemovePropertyListenerWithUserDataSelect,
                {slot(id), slot(proc), slot(refCon)});
}

OSStatus AuInstance::addRenderNotify(AURenderCallback proc, void* refCon) const {
    return call(kAudioUnitAddRenderNotifySelect, {slot(proc), slot(refCon)});
}

OSStatus AuInstance::removeRenderNotify(AURenderCallback proc, void* refCon) const {
    return call(kAudioUnitRemoveRenderNotifySelect, {slot(proc), slot(refCon)});
}

OSStatus AuInstance::setStreamFormat(AudioUnitScope scope,
                                     const AudioStreamBasicDescription& format) const {
    return setProperty(kAudioUnitProperty_StreamFormat, scope, 0, format);
}

OSStatus AuInstance::setMaximumFramesPerSlice(UInt32 frames) const {
    return setProperty(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, frames);
}

OSStatus AuInstance::setRenderCallback(AURenderCallback proc, void* refCon) const {
    // Lives only until setProperty returns, so the component has to copy the two pointers rather
    // than keep the address.
    const AURenderCallbackStruct callback{proc, refCon};
    return setProperty(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, callback);
}

// ---- helpers ----

// The plug-in's base classes build the same record, but a host links only the
// platform interface (a real SDK may replace those classes), and the host test
// checks the unit's default format against this independent construction.
AudioStreamBasicDescription floatFormat(Float64 sampleRate, UInt32 channels, bool interleaved) {
    AudioStreamBasicDescription format{};
    format.mSampleRate = sampleRate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags =
        kAudioFormatFlagsNativeFloatPacked |
        (interleaved ? 0u : static_cast<UInt32>(kAudioFormatFlagIsNonInterleaved));
    format.mBitsPerChannel = 32;
    format.mChannelsPerFrame = channels;
    format.mFramesPerPacket = 1;
    // Counts the bytes of one frame within one buffer: two interleaved channels give 8, two
    // separate ones give 4, as each buffer then holds a single channel. The channel count stays 2
    // in both cases.
    format.mBytesPerFrame = 4 * (interleaved ? channels : 1);
    format.mBytesPerPacket = format.mBytesPerFrame;
    return format;
}

// Sized in 8-byte words so that the pointers inside are aligned. Two buffers need 8 + 2 * 16 = 40
// bytes, or 5 words. A count of 0 still gets room for one buffer, because AudioBufferList itself
// declares one, while mNumberBuffers stays 0.
BufferList::BufferList(UInt32 buffers)
    : words_((offsetof(AudioBufferList, mBuffers) +
              sizeof(AudioBuffer) * (buffers == 0 ? 1 : buffers)) /
                 8,
             0) {
    get()->mNumberBuffers = buffers;
}

// The index must be below the count given to the constructor. The memory stays the caller's. A
// unit that supplies its own buffers writes their addresses into the list, so set null again
// before each render that should do so.
void BufferList::set(UInt32 index, UInt32 channels, void* data, UInt32 bytes) {
    AudioBuffer& buffer = get()->mBuffers[index];
    buffer.mNumberChannels = channels;
    buffer.mData = data;
    buffer.mDataByteSize = bytes;
}

void setStorageHook(StorageHook hook) { storageHook.store(hook); }

}  // namespace mavrel::hosting

// ---- the Component Manager functions a component calls ----

extern "C" {

void SetComponentInstanceStorage(ComponentInstance instance, Handle storage) {
    if (instance == nullptr) return;
    mavrel::hosting::recordOf(instance)->storage.store(storage);
    // Loaded once into a local, so removing the hook on another thread between the test and the
    // call cannot lead to a call through null.
    if (const auto hook = mavrel::hosting::storageHook.load()) hook(instance, storage);
}

// Null as well for an instance whose component has stored nothing yet.
Handle GetComponentInstanceStorage(ComponentInstance instance) {
    if (instance == nullptr) return nullptr;
    return static_cast<Handle>(mavrel::hosting::recordOf(instance)->storage.load());
}

// The unit must be a handle made by AuInstance::open, as unit() returns it, since it is turned
// back into its record.
OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* flags,
                         const AudioTimeStamp* timeStamp, UInt32 busNumber, UInt32 frames,
                         AudioBufferList* data) {
    if (unit == nullptr) return badComponentInstance;
    return mavrel::hosting::sendRender(*mavrel::hosting::recordOf(unit), unit, flags, timeStamp,
                                       busNumber, frames, data);
}

}  // extern "C"
