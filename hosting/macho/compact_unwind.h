#pragma once
// The compact unwind information of an image (__TEXT,__unwind_info,
// version 1) for x86-64: which function holds an address, its encoding, its
// personality routine and language-specific data, and one step from a frame
// to its caller's.

#include <cstdint>

#include "macho_image.h"

namespace mavrel::macho {

// The registers one frame's unwinding needs: the callee-saved ones, the
// stack pointer and the instruction pointer, plus the two a landing pad
// receives (rax, rdx).
struct Registers {
    std::uint64_t rax, rdx, rbx, rbp, r12, r13, r14, r15, rsp, rip;
};

// How a function unwinds, as found for an address inside it.
struct FunctionUnwind {
    std::uintptr_t start = 0;  // the function's first instruction
    std::uint32_t encoding = 0;
    std::uintptr_t personality = 0;  // the routine's address, or 0
    std::uintptr_t lsda = 0;         // its language-specific data, or 0
};

// Encoding fields.
enum : std::uint32_t {
    kUnwindHasLsda = 0x40000000,
    kUnwindPersonalityMask = 0x30000000,
    kUnwindModeMask = 0x0f000000,
    kUnwindModeRbpFrame = 0x01000000,
    kUnwindModeStackImmediate = 0x02000000,
    kUnwindModeStackIndirect = 0x03000000,
    kUnwindModeDwarf = 0x04000000,
};

// False when the image has no entry for the address.
bool findFunctionUnwind(const Image& image, std::uintptr_t address, FunctionUnwind& found);

// The caller's registers from this frame's; false when the encoding is one
// this unwinder does not step (none, or DWARF: that would need __eh_frame).
bool stepFrame(const FunctionUnwind& function, Registers& registers);

}  // namespace mavrel::macho
