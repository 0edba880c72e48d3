#include "macos_threads.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "macho_image.h"
#include "platform.h"

namespace mavrel::macho::threads {

namespace {

constexpr long kMutexSignature = 0x32AAABA7;
constexpr long kOnceSignature = 0x30B1BCBA;
constexpr long kConditionSignature = 0x3CB0B1BB;
constexpr long kDestroyedMutex = 0;

static_assert(sizeof(pthread_mutex_t) <= sizeof(MacMutex::opaque), "a glibc mutex fits in place");
static_assert(sizeof(pthread_once_t) <= sizeof(MacOnce::opaque), "a glibc once word fits in place");

[[noreturn]] void refuse(const char* what, const void* object, long signature) {
    std::fprintf(stderr, "macOS %s at %p has signature 0x%lx, not its static initializer's\n", what, object, signature);
    std::abort();
}

// The mutex behind a macOS one; glibc's all-zero mutex is its static
// initializer, as the macOS object's zero opaque part is.
pthread_mutex_t* glibcMutex(MacMutex* mutex) {
    if (mutex->signature != kMutexSignature) refuse("mutex", mutex, mutex->signature);
    return reinterpret_cast<pthread_mutex_t*>(mutex->opaque);
}

pthread_cond_t* glibcCondition(MacCondition* condition) {
    if (condition->signature != kConditionSignature) refuse("condition", condition, condition->signature);
    auto* slot = reinterpret_cast<std::atomic<pthread_cond_t*>*>(condition->opaque);
    static_assert(sizeof(std::atomic<pthread_cond_t*>) == sizeof(void*), "a pointer in place");
    pthread_cond_t* made = slot->load(std::memory_order_acquire);
    if (made != nullptr) return made;
    auto* fresh = new pthread_cond_t;
    pthread_cond_init(fresh, nullptr);
    if (slot->compare_exchange_strong(made, fresh, std::memory_order_acq_rel)) return fresh;
    pthread_cond_destroy(fresh);
    delete fresh;
    return made;
}

}  // namespace

int mutexLock(MacMutex* mutex) { return macosErrno(pthread_mutex_lock(glibcMutex(mutex))); }
int mutexUnlock(MacMutex* mutex) { return macosErrno(pthread_mutex_unlock(glibcMutex(mutex))); }

int mutexDestroy(MacMutex* mutex) {
    const int result = pthread_mutex_destroy(glibcMutex(mutex));
    if (result == 0) mutex->signature = kDestroyedMutex;
    return macosErrno(result);
}

int once(MacOnce* control, void (*routine)()) {
    if (control->signature != kOnceSignature) refuse("once object", control, control->signature);
    return macosErrno(pthread_once(reinterpret_cast<pthread_once_t*>(control->opaque), routine));
}

int conditionWait(MacCondition* condition, MacMutex* mutex) {
    return macosErrno(pthread_cond_wait(glibcCondition(condition), glibcMutex(mutex)));
}

int conditionBroadcast(MacCondition* condition) {
    return macosErrno(pthread_cond_broadcast(glibcCondition(condition)));
}

// The key belongs to the image that asks for it (its caller), which keeps
// its code mapped for the key's destructor.
__attribute__((noinline)) int keyCreate(MacKey* key, void (*destructor)(void*)) {
    pthread_key_t made;
    const int result = pthread_key_create(&made, destructor);
    if (result == 0) {
        *key = made;
        const auto caller = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
        if (Image* image = Image::containing(caller)) image->addThreadKey(made);
    }
    return macosErrno(result);
}

void* getSpecific(MacKey key) { return pthread_getspecific(static_cast<pthread_key_t>(key)); }

int setSpecific(MacKey key, const void* value) {
    return macosErrno(pthread_setspecific(static_cast<pthread_key_t>(key), value));
}

void* self() { return reinterpret_cast<void*>(pthread_self()); }

// A Mach port name for the calling thread (the only one the image asks
// about): its Linux thread id serves, as it is unique among live threads.
unsigned machThread(void* thread) { return thread == self() ? static_cast<unsigned>(gettid()) : 0u; }

}  // namespace mavrel::macho::threads
