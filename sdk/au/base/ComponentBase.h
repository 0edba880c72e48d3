#pragma once
// Stand-in Audio Unit base classes: the component every Component
// Manager request reaches, the process-wide open lock and the entry template.
// They compile against the system frameworks on macOS and against the
// stand-in headers in sdk/au/platform elsewhere.

#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include <AudioUnit/AudioUnit.h>
#include <CoreServices/CoreServices.h>

class ComponentBase {
public:
    explicit ComponentBase(ComponentInstance instance) : mComponentInstance(instance) {}
    virtual ~ComponentBase() = default;
    ComponentBase(const ComponentBase&) = delete;
    ComponentBase& operator=(const ComponentBase&) = delete;

    // Runs right after construction, under the open lock.
    virtual void PostConstructor() {}
    // Runs right before deletion, on close.
    virtual void PreDestructor() {}
    // The answer to the version request: the platform's packed form.
    virtual UInt32 Version() { return 0; }

    ComponentInstance GetComponentInstance() const { return mComponentInstance; }

protected:
    ComponentInstance mComponentInstance;
};

// Holds the process-wide mutex that serialises the construction of every
// component instance in the process: the only lock of the whole effect.
class ComponentInitLocker {
public:
    ComponentInitLocker() { Mutex().lock(); }
    ~ComponentInitLocker() { Mutex().unlock(); }
    ComponentInitLocker(const ComponentInitLocker&) = delete;
    ComponentInitLocker& operator=(const ComponentInitLocker&) = delete;

private:
    static std::mutex& Mutex();
};

// The status for the exception being handled; call only inside a catch block.
// Allocation failure -> memFullErr (-108); a thrown 32-bit status -> itself; a
// thrown 16-bit status -> itself widened with sign; anything else -> -1.
OSStatus ComponentStatusOfCurrentException() noexcept;

// The entry's body for a component class. Open constructs the object under the
// open lock and stores it as the instance's storage; every other selector goes
// to Class::ComponentEntryDispatch. No exception leaves Dispatch.
template <class Class>
class ComponentEntryPoint {
public:
    static OSStatus Dispatch(ComponentParameters* params, Class* object) noexcept {
        if (params == nullptr) return paramErr;
        try {
            if (params->what == kComponentOpenSelect) return Open(params);
            return Class::ComponentEntryDispatch(params, object);
        } catch (...) {
            return ComponentStatusOfCurrentException();
        }
    }

private:
    static OSStatus Open(ComponentParameters* params) {
        // The lock is released by unwinding before a failure is turned into a
        // status; a throwing constructor frees its memory through `new`, and a
        // half-built object (PostConstructor threw) is deleted by the holder.
        ComponentInitLocker lock;
        ComponentInstance handle;
        std::memcpy(&handle, reinterpret_cast<const unsigned char*>(params) + offsetof(ComponentParameters, params),
                    sizeof handle);
        if (handle == nullptr) return paramErr;
        std::unique_ptr<Class> object(new Class(handle));
        object->PostConstructor();
        SetComponentInstanceStorage(handle, reinterpret_cast<Handle>(object.get()));
        static_cast<void>(object.release());  // the instance storage owns it now
        return noErr;
    }
};
