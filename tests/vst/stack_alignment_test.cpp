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

        float fin[64], fout0[64], fout1[64], fref0[64], fref1[64];
        double din[64], dout0[64], dout1[64], dref0[64], dref1[64];
        for (int i = 0; i < 64; ++i) {
            fin[i] = (i % 5 == 0) ? 0.0f : static_cast<float>(i) / 70.0f - 0.4f;
            din[i] = static_cast<double>(fin[i]);
        }
        float* fi[2] = {fin, fin};
        float* fo[2] = {fout0, fout1};
        const std::uint32_t floatArgs[] = {word(e), word(fi), word(fo), 64};
        mavrelCallSkewed(address(e->processReplacing), floatArgs, 4, skew);
        pair.reference.processFloat(fin, fin, fref0, fref1, 64, 0.3f, 48000.0);
        EXPECT_EQ(std::memcmp(fout0, fref0, sizeof fout0), 0) << skew;
        EXPECT_EQ(std::memcmp(fout1, fref1, sizeof fout1), 0) << skew;

        double* di[2] = {din, din};
        double* dout[2] = {dout0, dout1};
        const std::uint32_t doubleArgs[] = {word(e), word(di), word(dout), 64};
        mavrelCallSkewed(address(e->processDoubleReplacing), doubleArgs, 4, skew);
        pair.reference.processDouble(din, din, dref0, dref1, 64, 0.3f, 48000.0);
        EXPECT_EQ(std::memcmp(dout0, dref0, sizeof dout0), 0) << skew;
        EXPECT_EQ(std::memcmp(dout1, dref1, sizeof dout1), 0) << skew;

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
