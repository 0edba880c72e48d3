// 32-bit Windows hosts built with other compilers keep the stack aligned to 4
// bytes only, where GCC's code assumes 16: every entry of the record must
// work when called with the stack 4, 8 or 12 bytes off. (Other targets have
// one alignment rule for every compiler; the test is for 32-bit Windows.)

#include <gtest/gtest.h>

#include "host_support.h"

#if defined(_WIN32) && defined(__i386__)

#include <cstring>

// Calls fn (cdecl) with `count` 32-bit arguments on a stack `skew` bytes past
// a 16-byte boundary, as such a host would; answers what fn leaves in eax.
extern "C" std::intptr_t mavrelCallSkewed(const void* fn, const std::uint32_t* args, int count, int skew);
__asm__(
    ".text\n"
    ".globl _mavrelCallSkewed\n"
    "_mavrelCallSkewed:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl 8(%ebp), %eax\n"
    "  movl 12(%ebp), %esi\n"
    "  movl 16(%ebp), %ecx\n"
    "  leal 0(,%ecx,4), %edx\n"
    "  subl %edx, %esp\n"
    "  subl $32, %esp\n"
    "  andl $-16, %esp\n"
    "  addl 20(%ebp), %esp\n"
    "  movl %esp, %edi\n"
    "  cld\n"
    "  rep movsl\n"
    "  call *%eax\n"
    "  leal -8(%ebp), %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebp\n"
    "  ret\n");

namespace conformance {
namespace {

std::uint32_t word(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

std::uint32_t word(float f) {
    std::uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

template <typename Fn>
const void* address(Fn fn) {
    const void* p;
    std::memcpy(&p, &fn, sizeof p);
    return p;
}

// One block through a process entry called on the skewed stack, against the
// reference engine (freq 0.3, 48000 Hz as the test sets them).
template <typename Sample>
void expectSkewedBlock(SeededPair& pair, const void* entry, int skew) {
    Sample in[64], out0[64], out1[64], ref0[64], ref1[64];
    for (int i = 0; i < 64; ++i) in[i] = (i % 5 == 0) ? 0.0f : static_cast<float>(i) / 70.0f - 0.4f;
    Sample* inputs[2] = {in, in};
    Sample* outputs[2] = {out0, out1};
    const std::uint32_t args[] = {word(pair.instance->effect()), word(inputs), word(outputs), 64};
    mavrelCallSkewed(entry, args, 4, skew);
    if constexpr (sizeof(Sample) == sizeof(float)) {
        pair.reference.processFloat(in, in, ref0, ref1, 64, {0.3f}, 48000.0);
    } else {
        pair.reference.processDouble(in, in, ref0, ref1, 64, {0.3f}, 48000.0);
    }
    EXPECT_EQ(std::memcmp(out0, ref0, sizeof out0), 0) << sizeof(Sample) << "-byte samples, skew " << skew;
    EXPECT_EQ(std::memcmp(out1, ref1, sizeof out1), 0) << sizeof(Sample) << "-byte samples, skew " << skew;
}

TEST(StackAlignment, EntriesWorkOnA4ByteAlignedStack) {
    for (int skew : {4, 8, 12}) {
        SeededPair pair = makeSeededPair(900 + skew);
        ASSERT_TRUE(pair.instance);
        AEffect* e = pair.instance->effect();

        const std::uint32_t setArgs[] = {word(e), 0, word(0.3f)};
        mavrelCallSkewed(address(e->setParameter), setArgs, 3, skew);
        EXPECT_EQ(pair.instance->getParameter(0), 0.3f);

        char display[16] = {};
        const std::uint32_t displayArgs[] = {word(e), effGetParamDisplay, 0, 0, word(display), word(0.0f)};
        EXPECT_EQ(mavrelCallSkewed(address(e->dispatcher), displayArgs, 6, skew), 0);
        EXPECT_STREQ(display, "0.300000");

        const std::uint32_t rateArgs[] = {word(e), effSetSampleRate, 0, 0, 0, word(48000.0f)};
        mavrelCallSkewed(address(e->dispatcher), rateArgs, 6, skew);

        expectSkewedBlock<float>(pair, address(e->processReplacing), skew);
        expectSkewedBlock<double>(pair, address(e->processDoubleReplacing), skew);

        // The entry itself, and closing.
        const std::uint32_t entryArgs[] = {word(address(&hostVersion2400))};
        auto* other = reinterpret_cast<AEffect*>(
            mavrelCallSkewed(address(module().findEntry("VSTPluginMain")), entryArgs, 1, skew));
        ASSERT_NE(other, nullptr);
        const std::uint32_t closeArgs[] = {word(other), effClose, 0, 0, 0, 0};
        EXPECT_EQ(mavrelCallSkewed(address(other->dispatcher), closeArgs, 6, skew), 1);
    }
}

}  // namespace
}  // namespace conformance

#endif
