#pragma once
// Host side of an Audio Unit module off macOS. It plays the Component Manager:
// loads a module by path, opens instances through the module's entry with the
// open selector, keeps each instance's stored object (this library defines
// SetComponentInstanceStorage and GetComponentInstanceStorage, which the
// module resolves from the host process) and builds every request as the
// LP64 Component Manager lays it out: a 16-byte header whose params[0] is the
// instance, then the arguments in forward order, one `long` slot each.
//
// Executables that link this library export the Component Manager functions
// to the modules they load (the link option comes with the target).
//
// Thread use follows the Audio Unit rules: render on one thread, the rest on
// any; the library adds no locking of its own.
//
// Rendering a file through the effect, in outline:
//   std::string error;
//   auto module = AuModule::load("build/au/MavrelAU.so", "MavrelEntry", error);
//   OSStatus status;
//   auto unit = AuInstance::open(module->entry(), status);
//   unit->setStreamFormat(kAudioUnitScope_Input, floatFormat(rate, channels, false));
//   unit->setStreamFormat(kAudioUnitScope_Output, floatFormat(rate, channels, false));
//   unit->setMaximumFramesPerSlice(frames);
//   unit->setParameter(0, kAudioUnitScope_Global, 0, freq);
//   unit->setRenderCallback(&supplyInput, &source);  // fills the list it is given
//   unit->initialize();
//   BufferList out(channels);                         // null data: the unit's buffers
//   for (UInt32 c = 0; c < channels; ++c) out.set(c, 1, nullptr, 0);
//   unit->render(&flags, &timeStamp, 0, frames, out.get());  // read out.get()->mBuffers[c].mData

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <AudioUnit/AudioUnit.h>

namespace mavrel::hosting {

struct HostInstanceRecord;
class AuBundle;

// An Audio Unit entry: (request, stored object) -> status.
using AuComponentEntry = OSStatus (*)(ComponentParameters* params, void* storage);

// A module and its entry: a Linux module loaded with dlopen (RTLD_NOW |
// RTLD_LOCAL), or the executable of a macOS bundle (a Mach-O file, such as
// Mavrel.component/Contents/MacOS/Mavrel) loaded by the Mach-O loader
// (au_bundle.h), whose entry is the exported symbol with macOS's leading
// underscore.
class AuModule {
public:
    // Null, with the loader's message in `error`, when the module cannot be
    // loaded or lacks the entry.
    static std::unique_ptr<AuModule> load(const std::string& path, const std::string& entryName,
                                          std::string& error);
    ~AuModule();
    AuModule(const AuModule&) = delete;
    AuModule& operator=(const AuModule&) = delete;

    AuComponentEntry entry() const { return entry_; }
    // The macOS bundle behind the entry, or null for a Linux module.
    const AuBundle* bundle() const { return bundle_.get(); }

private:
    AuModule(void* handle, std::unique_ptr<AuBundle> bundle, AuComponentEntry entry);
    void* handle_;
    std::unique_ptr<AuBundle> bundle_;
    AuComponentEntry entry_;
};

// One open component instance. Closing (the destructor) sends the close
// selector. The module must outlive its instances.
class AuInstance {
public:
    // Null, with the open selector's status in `status`, when opening fails.
    static std::unique_ptr<AuInstance> open(AuComponentEntry entry, OSStatus& status);
    ~AuInstance();
    AuInstance(const AuInstance&) = delete;
    AuInstance& operator=(const AuInstance&) = delete;

    // The component instance handle, as a connection names its source unit.
    AudioUnit unit() const;
    // The object the component stored at open.
    void* storage() const;

    // Any selector with raw argument slots (at most five).
    OSStatus call(SInt16 selector, std::initializer_list<long> arguments) const;

    ComponentResult version() const;
    ComponentResult canDo(SInt16 selector) const;
    OSStatus initialize() const;
    OSStatus uninitialize() const;
    OSStatus getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32* size, Boolean* writable) const;
    OSStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* data, UInt32* ioSize) const;
    OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const void* data, UInt32 size) const;
    OSStatus getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue* value) const;
    OSStatus setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value, UInt32 bufferOffset = 0) const;
    OSStatus reset(AudioUnitScope scope = kAudioUnitScope_Global,
                   AudioUnitElement element = 0) const;
    OSStatus render(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                    UInt32 frames, AudioBufferList* data) const;
    OSStatus scheduleParameters(const AudioUnitParameterEvent* events, UInt32 count) const;
    OSStatus addPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                 void* refCon) const;
    OSStatus removePropertyListener(AudioUnitPropertyID id,
                                    AudioUnitPropertyListenerProc proc) const;
    OSStatus removePropertyListenerWithUserData(AudioUnitPropertyID id,
                                                AudioUnitPropertyListenerProc proc,
                                                void* refCon) const;
    OSStatus addRenderNotify(AURenderCallback proc, void* refCon) const;
    OSStatus removeRenderNotify(AURenderCallback proc, void* refCon) const;

    // A fixed-size property read or written whole.
    template <typename T>
    OSStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         T& value) const {
        UInt32 size = sizeof(T);
        return getProperty(id, scope, element, &value, &size);
    }
    template <typename T>
    OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const T& value) const {
        return setProperty(id, scope, element, &value, sizeof(T));
    }

    // Common configuration steps.
    OSStatus setStreamFormat(AudioUnitScope scope, const AudioStreamBasicDescription& format) const;
    OSStatus setMaximumFramesPerSlice(UInt32 frames) const;
    OSStatus setRenderCallback(AURenderCallback proc, void* refCon) const;

private:
    explicit AuInstance(HostInstanceRecord* record) : record_(record) {}
    HostInstanceRecord* record_;
};

// 32-bit native float linear PCM.
AudioStreamBasicDescription floatFormat(Float64 sampleRate, UInt32 channels, bool interleaved);

// An AudioBufferList of any number of buffers, the buffers' memory supplied by
// the caller (or null, for the unit to supply).
class BufferList {
public:
    explicit BufferList(UInt32 buffers);
    AudioBufferList* get() { return reinterpret_cast<AudioBufferList*>(words_.data()); }
    void set(UInt32 index, UInt32 channels, void* data, UInt32 bytes);

private:
    std::vector<std::uint64_t> words_;
};

// Called inside SetComponentInstanceStorage after the storage is recorded, on
// the thread that opens. Null removes the hook. For tests of the open path.
using StorageHook = void (*)(ComponentInstance instance, Handle storage);
void setStorageHook(StorageHook hook);

}  // namespace mavrel::hosting
