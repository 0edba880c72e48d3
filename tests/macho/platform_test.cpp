// The macOS platform under a loaded image, piece by piece: error numbers,
// the C locale's rune table, CoreFoundation's rules, and the compact unwind
// information as read from the shipped bundle.

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "hosting/au/au_bundle.h"
#include "hosting/macho/compact_unwind.h"
#include "hosting/macho/core_foundation.h"
#include "hosting/macho/macho_image.h"
#include "hosting/macho/platform.h"
#include "hosting/macho/rune_locale.h"

namespace {

namespace macho = mavrel::macho;
namespace cf = mavrel::macho::cf;

TEST(MacPlatform, ErrorNumbersAreMacOSs) {
    struct Case {
        int linux, macos;
    };
    // macOS <sys/errno.h> numbers; below 35 both systems agree but for 11.
    const Case cases[] = {{EPERM, 1},      {EDEADLK, 11},     {ENOMEM, 12},  {EINVAL, 22},     {ERANGE, 34},
                          {EAGAIN, 35},    {EINPROGRESS, 36}, {ENOTSUP, 45}, {ETIMEDOUT, 60},  {ENOSYS, 78},
                          {EOVERFLOW, 84}, {ECANCELED, 89},   {EILSEQ, 92},  {EOWNERDEAD, 105}};
    for (const Case& c : cases) {
        EXPECT_EQ(macho::macosErrno(c.linux), c.macos) << c.linux;
        EXPECT_EQ(macho::linuxErrno(c.macos), c.linux) << c.macos;
    }
    EXPECT_EQ(macho::linuxErrno(102), EOPNOTSUPP);
    EXPECT_EQ(macho::macosErrno(EKEYEXPIRED), EIO);  // no macOS counterpart
}

TEST(MacPlatform, RuneTableIsTheCLocalesClassesAndCaseMaps) {
    std::setlocale(LC_CTYPE, "C");
    const macho::RuneLocale& locale = macho::defaultRuneLocale();
    EXPECT_EQ(std::string(locale.magic, 8), "RuneMagA");
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        const std::uint32_t bits = locale.runeType[c];
        const bool ascii = c < 128;
        EXPECT_EQ((bits & macho::kRuneAlpha) != 0, ascii && std::isalpha(c) != 0);
        EXPECT_EQ((bits & macho::kRuneDigit) != 0, ascii && std::isdigit(c) != 0);
        EXPECT_EQ((bits & macho::kRuneSpace) != 0, ascii && std::isspace(c) != 0);
        EXPECT_EQ((bits & macho::kRunePunct) != 0, ascii && std::ispunct(c) != 0);
        EXPECT_EQ((bits & macho::kRuneUpper) != 0, ascii && std::isupper(c) != 0);
        EXPECT_EQ((bits & macho::kRuneLower) != 0, ascii && std::islower(c) != 0);
        EXPECT_EQ((bits & macho::kRuneControl) != 0, ascii && std::iscntrl(c) != 0);
        EXPECT_EQ((bits & macho::kRunePrint) != 0, ascii && std::isprint(c) != 0);
        EXPECT_EQ((bits & macho::kRuneGraph) != 0, ascii && std::isgraph(c) != 0);
        EXPECT_EQ((bits & macho::kRuneHexDigit) != 0, ascii && std::isxdigit(c) != 0);
        EXPECT_EQ((bits & macho::kRuneBlank) != 0, ascii && std::isblank(c) != 0);
        if (ascii && std::isxdigit(c)) EXPECT_EQ(int(bits & 0xff), std::stoi(std::string(1, char(c)), nullptr, 16));
        EXPECT_EQ(locale.mapUpper[c], ascii ? std::toupper(c) : c);
        EXPECT_EQ(locale.mapLower[c], ascii ? std::tolower(c) : c);
    }
}

TEST(MacCoreFoundation, CountsReferencesAndComparesDictionaryKeysByContent) {
    const long before = cf::liveObjects();
    const std::int32_t seven = 7;
    cf::TypeRef number = cf::NumberCreate(nullptr, cf::kNumberSInt32Type, &seven);
    cf::TypeRef key = cf::StringCreateWithCString(nullptr, "key", cf::kStringEncodingUTF8);
    cf::TypeRef sameKey = cf::StringCreateWithCString(nullptr, "key", cf::kStringEncodingUTF8);
    EXPECT_EQ(cf::GetTypeID(number), 22u);
    EXPECT_EQ(cf::GetTypeID(key), 7u);
    void* dictionary =
        cf::DictionaryCreateMutable(nullptr, 0, &cf::kTypeDictionaryKeyCallBacks, &cf::kTypeDictionaryValueCallBacks);
    EXPECT_EQ(cf::GetTypeID(dictionary), 18u);
    cf::DictionarySetValue(dictionary, key, number);
    EXPECT_EQ(cf::GetRetainCount(key), 2);  // the dictionary retains through its call-backs
    EXPECT_EQ(cf::GetRetainCount(number), 2);
    EXPECT_EQ(cf::DictionaryGetValue(dictionary, sameKey), number);
    cf::DictionarySetValue(dictionary, sameKey, number);  // a new value for the same key
    EXPECT_EQ(cf::DictionaryGetCount(dictionary), 1);
    EXPECT_EQ(cf::GetRetainCount(sameKey), 1);
    cf::Release(number);
    cf::Release(key);
    cf::Release(sameKey);
    EXPECT_EQ(cf::liveObjects(), before + 3);  // the dictionary, and the key and value it keeps
    cf::Release(dictionary);
    EXPECT_EQ(cf::liveObjects(), before);
}

TEST(MacCoreFoundationDeathTest, ReleasingWhatIsNotALiveObjectEndsTheProcess) {
    cf::TypeRef data = cf::DataCreate(nullptr, nullptr, 0);
    cf::Release(data);
    EXPECT_DEATH(cf::Release(data), "CFRelease of null or of no live object");
    EXPECT_DEATH(cf::Release(nullptr), "CFRelease of null or of no live object");
}

// The entry's compact unwind entry: its own start, the C++ personality
// routine inside the image and its language-specific data in
// __gcc_except_tab (the entry catches every exception).
TEST(MacUnwind, FindsTheEntrysEncodingPersonalityAndHandlerTable) {
    std::string error;
    auto image = macho::Image::load(MAVREL_AU_BUNDLE_EXECUTABLE, mavrel::hosting::auBundleImport, error);
    ASSERT_TRUE(image) << error;
    const auto entry = reinterpret_cast<std::uintptr_t>(image->findExport("_MavrelEntry"));
    macho::FunctionUnwind found;
    for (std::uintptr_t at : {entry, entry + 1, entry + 20}) {
        ASSERT_TRUE(macho::findFunctionUnwind(*image, at, found));
        EXPECT_EQ(found.start, entry);
        EXPECT_TRUE(image->section("__TEXT", "__text").contains(found.personality));
        EXPECT_TRUE(image->section("__TEXT", "__gcc_except_tab").contains(found.lsda));
        EXPECT_NE(found.encoding & macho::kUnwindModeMask, macho::kUnwindModeDwarf);
    }
    EXPECT_FALSE(macho::findFunctionUnwind(*image, reinterpret_cast<std::uintptr_t>(image->header()), found));
    EXPECT_FALSE(macho::findFunctionUnwind(*image, image->section("__TEXT", "__cstring").start, found));
}

}  // namespace
