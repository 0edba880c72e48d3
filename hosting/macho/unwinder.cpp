// The _Unwind_* functions of the Itanium C++ ABI for a loaded image's C++
// run-time: two phases (search, then cleanup) over the image's frames,
// stepped by their compact unwind encodings. A frame outside every loaded
// image (the host's), or one whose encoding needs DWARF, ends the search:
// the exception is then not caught, and the run-time terminates as it does
// for an exception nothing catches, rather than unwinding a frame blind.

#include "unwinder.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compact_unwind.h"
#include "import_table.h"

namespace mavrel::macho {

namespace {

enum Reason : int {
    kNoReason = 0,
    kForeignExceptionCaught = 1,
    kFatalPhase2Error = 2,
    kFatalPhase1Error = 3,
    kEndOfStack = 5,
    kHandlerFound = 6,
    kInstallContext = 7,
    kContinueUnwind = 8,
};
enum Action : int { kSearchPhase = 1, kCleanupPhase = 2, kHandlerFrame = 4 };

struct Exception {
    std::uint64_t exceptionClass;
    void (*cleanup)(int, Exception*);
    std::uintptr_t private1;  // 0: no forced unwinding
    std::uintptr_t private2;  // the handler frame's stack pointer, after the search
};

// What the personality routine is handed as the frame's context.
struct Context {
    Registers registers;
    FunctionUnwind function;
};

std::atomic<long> raised{0};

using Personality = int (*)(int version, int actions, std::uint64_t exceptionClass, Exception* exception,
                            Context* context);

// The frame's function, found in the loaded image holding its call site.
bool describe(Context& frame) {
    // The return address may be one past the function's last byte.
    const std::uintptr_t site = std::uintptr_t(frame.registers.rip) - 1;
    const Image* image = Image::containing(site);
    return image != nullptr && findFunctionUnwind(*image, site, frame.function);
}

int search(Exception* exception, Context frame) {
    for (;;) {
        if (!describe(frame)) return kEndOfStack;
        if (frame.function.personality != 0) {
            const auto personality = reinterpret_cast<Personality>(frame.function.personality);
            const int reason = personality(1, kSearchPhase, exception->exceptionClass, exception, &frame);
            if (reason == kHandlerFound) {
                exception->private2 = frame.registers.rsp;
                return kHandlerFound;
            }
            if (reason != kContinueUnwind) return kFatalPhase1Error;
        }
        if (!stepFrame(frame.function, frame.registers)) return kEndOfStack;
    }
}

extern "C" [[noreturn]] void mavrel_macho_install_context(const Registers* registers);

// Runs the cleanups and the handler; returns only when it cannot.
int cleanup(Exception* exception, Context frame) {
    for (;;) {
        if (!describe(frame)) return kFatalPhase2Error;
        const bool handler = frame.registers.rsp == exception->private2;
        if (frame.function.personality != 0) {
            const auto personality = reinterpret_cast<Personality>(frame.function.personality);
            const int reason = personality(1, kCleanupPhase | (handler ? kHandlerFrame : 0), exception->exceptionClass,
                                           exception, &frame);
            if (reason == kInstallContext) mavrel_macho_install_context(&frame.registers);
            if (reason != kContinueUnwind) return kFatalPhase2Error;
        }
        if (handler) return kFatalPhase2Error;  // the handler frame declined
        if (!stepFrame(frame.function, frame.registers)) return kFatalPhase2Error;
    }
}

}  // namespace

// Called by the entry stubs below with the registers of their caller's
// frame (the call site of _Unwind_RaiseException or _Unwind_Resume).
extern "C" __attribute__((visibility("hidden"))) int mavrel_macho_raise(Exception* exception, const Registers* caller) {
    raised.fetch_add(1, std::memory_order_relaxed);
    Context frame{*caller, {}};
    exception->private1 = 0;
    const int found = search(exception, frame);
    if (found != kHandlerFound) return found;
    return cleanup(exception, frame);
}

extern "C" __attribute__((visibility("hidden"))) void mavrel_macho_resume(Exception* exception,
                                                                          const Registers* caller) {
    cleanup(exception, Context{*caller, {}});
    std::fputs("_Unwind_Resume: the exception's frames could not be unwound\n", stderr);
    std::abort();
}

// Each entry keeps its caller's callee-saved registers, stack pointer and
// return address in a Registers record on its stack (offsets: rbx 16,
// rbp 24, r12..r15 32..56, rsp 64, rip 72) and passes it on. 88 bytes keep
// the stack 16-byte aligned at the call.
static_assert(offsetof(Registers, rbx) == 16 && offsetof(Registers, rsp) == 64 && offsetof(Registers, rip) == 72,
              "the offsets the entries use");
asm(R"(
    .text
    .macro mavrel_macho_unwind_entry name, implementation
    .p2align 4
    .type \name, @function
\name:
    subq $88, %rsp
    movq %rbx, 16(%rsp)
    movq %rbp, 24(%rsp)
    movq %r12, 32(%rsp)
    movq %r13, 40(%rsp)
    movq %r14, 48(%rsp)
    movq %r15, 56(%rsp)
    leaq 96(%rsp), %rax
    movq %rax, 64(%rsp)
    movq 88(%rsp), %rax
    movq %rax, 72(%rsp)
    movq %rsp, %rsi
    call \implementation@PLT
    addq $88, %rsp
    ret
    .size \name, .-\name
    .endm

    mavrel_macho_unwind_entry mavrel_macho_unwind_raise_exception, mavrel_macho_raise
    mavrel_macho_unwind_entry mavrel_macho_unwind_resume, mavrel_macho_resume

    .p2align 4
    .globl mavrel_macho_install_context
    .hidden mavrel_macho_install_context
    .type mavrel_macho_install_context, @function
mavrel_macho_install_context:
    movq 0(%rdi), %rax
    movq 8(%rdi), %rdx
    movq 16(%rdi), %rbx
    movq 24(%rdi), %rbp
    movq 32(%rdi), %r12
    movq 40(%rdi), %r13
    movq 48(%rdi), %r14
    movq 56(%rdi), %r15
    movq 64(%rdi), %rsp
    jmpq *72(%rdi)
    .size mavrel_macho_install_context, .-mavrel_macho_install_context
)");

extern "C" int mavrel_macho_unwind_raise_exception(Exception* exception);
extern "C" void mavrel_macho_unwind_resume(Exception* exception);

namespace {

void deleteException(Exception* exception) {
    if (exception->cleanup != nullptr) exception->cleanup(kForeignExceptionCaught, exception);
}
std::uint64_t getIP(Context* context) { return context->registers.rip; }
void setIP(Context* context, std::uint64_t value) { context->registers.rip = value; }
void setGR(Context* context, int index, std::uint64_t value) {
    // DWARF numbers: 0 rax and 1 rdx carry the exception and its selector.
    if (index == 0) context->registers.rax = value;
    else if (index == 1) context->registers.rdx = value;
    else {
        std::fprintf(stderr, "_Unwind_SetGR of register %d is not supported\n", index);
        std::abort();
    }
}
std::uint64_t getRegionStart(Context* context) { return context->function.start; }
std::uint64_t getLanguageSpecificData(Context* context) { return context->function.lsda; }

const ImportRow kRows[] = {
    {"__Unwind_RaiseException", functionAddress(mavrel_macho_unwind_raise_exception)},
    {"__Unwind_Resume", functionAddress(mavrel_macho_unwind_resume)},
    {"__Unwind_DeleteException", functionAddress(deleteException)},
    {"__Unwind_GetIP", functionAddress(getIP)},
    {"__Unwind_SetIP", functionAddress(setIP)},
    {"__Unwind_SetGR", functionAddress(setGR)},
    {"__Unwind_GetRegionStart", functionAddress(getRegionStart)},
    {"__Unwind_GetLanguageSpecificData", functionAddress(getLanguageSpecificData)},
};

}  // namespace

long raisedExceptions() { return raised.load(std::memory_order_relaxed); }

const void* unwinderImport(const std::string& symbol) { return lookUp(kRows, symbol); }

}  // namespace mavrel::macho
