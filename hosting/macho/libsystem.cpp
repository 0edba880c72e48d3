// libSystem for a loaded image: one row per symbol it may import.

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "import_table.h"
#include "macho_image.h"
#include "macos_threads.h"
#include "platform.h"
#include "rune_locale.h"
#include "unwinder.h"

extern "C" int __xpg_strerror_r(int errnum, char* buffer, std::size_t size);  // the XSI strerror_r
extern "C" int __cxa_atexit(void (*handler)(void*), void* argument, void* dso);

namespace mavrel::macho {

namespace {

// errno as the image reads it: macOS numbers, one per thread. Every
// forwarded call that may set errno sees the image's value going in and
// leaves its result translated.
thread_local int imageErrno = 0;

int* errorLocation() { return &imageErrno; }

// Around each call: glibc's errno holds the image's value going in, and
// the image's holds glibc's result coming out.
struct ErrnoScope {
    ErrnoScope() { errno = linuxErrno(imageErrno); }
    ~ErrnoScope() { imageErrno = macosErrno(errno); }
};

// ---- memory, with failures on demand ----

std::atomic<long> allocationsLeft{-1};

bool allocationAllowed() {
    long left = allocationsLeft.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (left == 0) {
            imageErrno = macosErrno(ENOMEM);
            return false;
        }
        if (allocationsLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
    }
    return true;
}

void* imageMalloc(std::size_t size) {
    if (!allocationAllowed()) return nullptr;
    ErrnoScope scope;
    return std::malloc(size);
}
void* imageCalloc(std::size_t count, std::size_t size) {
    if (!allocationAllowed()) return nullptr;
    ErrnoScope scope;
    return std::calloc(count, size);
}
void* imageRealloc(void* memory, std::size_t size) {
    if (!allocationAllowed()) return nullptr;
    ErrnoScope scope;
    return std::realloc(memory, size);
}
void* imageAlignedAlloc(std::size_t alignment, std::size_t size) {
    if (!allocationAllowed()) return nullptr;
    ErrnoScope scope;
    return aligned_alloc(alignment, size);
}

void zero(void* memory, std::size_t size) { std::memset(memory, 0, size); }

// ---- text and streams ----

int imageSnprintf(char* buffer, std::size_t size, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    int written;
    {
        ErrnoScope scope;
        written = std::vsnprintf(buffer, size, format, arguments);
    }
    va_end(arguments);
    return written;
}
int imageVfprintf(FILE* stream, const char* format, std::va_list arguments) {
    ErrnoScope scope;
    return std::vfprintf(stream, format, arguments);
}
std::size_t imageFwrite(const void* data, std::size_t size, std::size_t count, FILE* stream) {
    ErrnoScope scope;
    return std::fwrite(data, size, count, stream);
}
int imageFputc(int c, FILE* stream) {
    ErrnoScope scope;
    return std::fputc(c, stream);
}

int imageStrerror(int macos, char* buffer, std::size_t size) {
    const int result = __xpg_strerror_r(linuxErrno(macos), buffer, size);
    return result == 0 ? 0 : macosErrno(result);
}

FILE** standardError() { return &stderr; }

// ---- the stack guard ----

// Without a random device no image can be given a guard: the process ends
// as it starts (noexcept says so; an escaping exception would end it too).
std::uintptr_t randomGuard() noexcept {
    std::random_device device;
    return (std::uintptr_t(device()) << 32 | device()) & ~std::uintptr_t(0xff);  // a zero byte stops string overruns
}

std::uintptr_t stackGuard = randomGuard();

[[noreturn]] void stackCheckFailed() {
    std::fputs("stack smashing detected in a loaded image\n", stderr);
    std::abort();
}

// ---- loading ----

// No macOS library can be opened here; libc++'s probe for libstdc++
// (RTLD_NOLOAD) gets the null a Mac gives it.
void* imageDlopen(const char*, int) { return nullptr; }
void* imageDlsym(void*, const char*) { return nullptr; }

int imageAtexit(void (*handler)(void*), void* argument, void* dso) {
    if (Image* image = Image::containing(reinterpret_cast<std::uintptr_t>(dso))) {
        image->addExitHandler(handler, argument);
        return 0;
    }
    return __cxa_atexit(handler, argument, nullptr);
}

// Lazy pointers are bound at load, so dyld's binder is never entered.
[[noreturn]] void stubBinder() {
    std::fputs("dyld_stub_binder called: a lazy pointer was left unbound\n", stderr);
    std::abort();
}

const ImportRow kRows[] = {
    {"_malloc", functionAddress(imageMalloc)},
    {"_calloc", functionAddress(imageCalloc)},
    {"_realloc", functionAddress(imageRealloc)},
    {"_aligned_alloc", functionAddress(imageAlignedAlloc)},
    {"_free", functionAddress<void(void*)>(std::free)},
    {"___bzero", functionAddress(zero)},
    {"_memchr", functionAddress<const void*(const void*, int, std::size_t)>(std::memchr)},
    {"_memcpy", functionAddress<void*(void*, const void*, std::size_t)>(std::memcpy)},
    {"_memmove", functionAddress<void*(void*, const void*, std::size_t)>(std::memmove)},
    {"_memset", functionAddress<void*(void*, int, std::size_t)>(std::memset)},
    {"_memcmp", functionAddress<int(const void*, const void*, std::size_t)>(std::memcmp)},
    {"_strlen", functionAddress<std::size_t(const char*)>(std::strlen)},
    {"_strcmp", functionAddress<int(const char*, const char*)>(std::strcmp)},
    {"_strncmp", functionAddress<int(const char*, const char*, std::size_t)>(std::strncmp)},
    {"_snprintf", functionAddress(imageSnprintf)},
    {"_vfprintf", functionAddress(imageVfprintf)},
    {"_fwrite", functionAddress(imageFwrite)},
    {"_fputc", functionAddress(imageFputc)},
    {"_strerror_r", functionAddress(imageStrerror)},
    {"___error", functionAddress(errorLocation)},
    {"_abort", functionAddress<void()>(std::abort)},
    {"_rand", functionAddress<int()>(std::rand)},
    {"_srand", functionAddress<void(unsigned)>(std::srand)},
    {"___cxa_atexit", functionAddress(imageAtexit)},
    {"_dlopen", functionAddress(imageDlopen)},
    {"_dlsym", functionAddress(imageDlsym)},
    {"___stack_chk_fail", functionAddress(stackCheckFailed)},
    {"_pthread_once", functionAddress(threads::once)},
    {"_pthread_key_create", functionAddress(threads::keyCreate)},
    {"_pthread_getspecific", functionAddress(threads::getSpecific)},
    {"_pthread_setspecific", functionAddress(threads::setSpecific)},
    {"_pthread_self", functionAddress(threads::self)},
    {"_pthread_mach_thread_np", functionAddress(threads::machThread)},
    {"_pthread_mutex_lock", functionAddress(threads::mutexLock)},
    {"_pthread_mutex_unlock", functionAddress(threads::mutexUnlock)},
    {"_pthread_mutex_destroy", functionAddress(threads::mutexDestroy)},
    {"_pthread_cond_wait", functionAddress(threads::conditionWait)},
    {"_pthread_cond_broadcast", functionAddress(threads::conditionBroadcast)},
    {"dyld_stub_binder", functionAddress(stubBinder)},
};

}  // namespace

void failImageAllocationsAfter(long successes) { allocationsLeft.store(successes < 0 ? -1 : successes); }

const void* libSystemImport(const std::string& symbol) {
    // Data symbols.
    if (symbol == "___stderrp") return standardError();
    if (symbol == "___stack_chk_guard") return &stackGuard;
    if (symbol == "__DefaultRuneLocale") return &defaultRuneLocale();
    if (const void* found = lookUp(kRows, symbol)) return found;
    return unwinderImport(symbol);
}

}  // namespace mavrel::macho
