// The macOS platform under a loaded image, piece by piece: error numbers,
// the imports that translate (errno, strerror_r, once and condition
// objects), the C locale's rune table, CoreFoundation's rules, and the
// compact unwind information as read from the shipped bundle.

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "hosting/au/au_bundle.h"
#include "hosting/macho/compact_unwind.h"
#include "hosting/macho/core_foundation.h"
#include "hosting/macho/macho_image.h"
#include "hosting/macho/macos_threads.h"
#include "hosting/macho/platform.h"
#include "hosting/macho/rune_locale.h"

namespace {

namespace macho = mavrel::macho;
namespace cf = mavrel::macho::cf;

// Calls the platform layer directly, mostly through the same import lookup a loaded image uses,
// and compares its answers with the host C library's. The recurring concern is translation: error
// numbers, error texts and character classes must come out in macOS's terms while glibc does the
// work. The CoreFoundation tests follow reference counts through a count of live objects, and the
// last test loads the shipped bundle to look up unwind data by code address. Some thread objects
// have static storage and are used straight from their initializers, with no init call.
TEST(MacPlatform, ErrorNumbersAreMacOSs) {
    struct Case {
        int linux, macos;
    };
    // macOS <sys/errno.h> numbers; below 35 both systems agree but for 11.
    const Case cases[] = {{EPERM, 1},      {EDEADLK, 11},     {ENOMEM, 12},  {EINVAL, 22},     {ERANGE, 34},
                          {EAGAIN, 35},    {EINPROGRESS, 36}, {ENOTSUP, 45}, {ETIMEDOUT, 60},  {ENOSYS, 78},
                          {EOVERFLOW, 84}, {ECANCELED, 89},   {EILSEQ, 92},  {EOWNERDEAD, 105}};
    // Both directions are checked, since a number passed through unchanged can still be a valid
    // one: Linux's EAGAIN is 11, which on macOS means EDEADLK, so a call worth retrying would look
    // like a deadlock.
    for (const Case& c : cases) {
        EXPECT_EQ(macho::macosErrno(c.linux), c.macos) << c.linux;
        EXPECT_EQ(macho::linuxErrno(c.macos), c.linux) << c.macos;
    }
    // macOS has two numbers, 45 and 102, where Linux has a single value for ENOTSUP and
    // EOPNOTSUPP. Both lead to that value, but the way back gives 45, as the table above expects,
    // so 102 is tested in one direction.
    EXPECT_EQ(macho::linuxErrno(102), EOPNOTSUPP);
    EXPECT_EQ(macho::macosErrno(EKEYEXPIRED), EIO);  // no macOS counterpart
}

// An import of the platform as the image calls it.
template <typename Function>
Function* imported(const char* symbol) {
    // The caller supplies the signature and nothing verifies it, so Function must match what the
    // import really takes and returns.
    const void* address = macho::libSystemImport(symbol);
    if (address == nullptr) {
        // Reports the name but doesn't stop the test; the caller then gets a null function
        // pointer.
        ADD_FAILURE() << "no import " << symbol;
    }
    // Two casts are needed because reinterpret_cast can't remove const.
    return reinterpret_cast<Function*>(const_cast<void*>(address));
}

TEST(MacPlatform, ErrnoIsTheImagesOwnInMacOSNumbersAcrossForwardedCalls) {
    // The image reaches its errno through a pointer. This one is kept and read after later calls
    // on the same thread.
    int* const error = imported<int*()>("___error")();
    auto* const put = imported<int(int, FILE*)>("_fputc");
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // A blocking pipe would hang the test once full; in this mode the write fails with EAGAIN
    // instead.
    ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    FILE* const stream = fdopen(ends[1], "w");
    ASSERT_NE(stream, nullptr);
    // Without a buffer each character is written to the pipe at once, so the failure shows in the
    // very call that meets it and not in a later flush.
    ASSERT_EQ(setvbuf(stream, nullptr, _IONBF, 0), 0);

    // A call that succeeds leaves the image's errno as it was.
    *error = 35;
    // The value set beforehand is one a successful call has no cause to produce, so finding it
    // afterwards means the call left it alone.
    ASSERT_EQ(put('x', stream), 'x');
    EXPECT_EQ(*error, 35);
    // A full pipe: glibc's EAGAIN (11) reaches the image as macOS's (35).
    int written = 0;
    while (put('x', stream) != EOF && written < (1 << 24)) ++written;
    EXPECT_EQ(*error, 35);
    // The host's own errno keeps glibc's number, 11; the translated one lives apart from it.
    EXPECT_EQ(errno, EAGAIN);
    *error = 0;
    // Closing the stream also closes the write end it was opened on, which leaves just the read
    // end for close.
    std::fclose(stream);
    close(ends[0]);
}

TEST(MacPlatform, StrerrorTakesAndGivesMacOSNumbersInTheXsiForm) {
    // The XSI form returns an int status and fills the caller's buffer, whereas glibc's other form
    // returns a char pointer.
    auto* const describe = imported<int(int, char*, std::size_t)>("_strerror_r");
    char text[128];
    struct Case {
        int macos, linux;
    };
    // 35 and 11 are both here because they trade meanings between the systems: passing 11 through
    // unchanged would give the text for EAGAIN.
    for (const Case c : {Case{35, EAGAIN}, Case{11, EDEADLK}, Case{1, EPERM}, Case{60, ETIMEDOUT}}) {
        ASSERT_EQ(describe(c.macos, text, sizeof text), 0) << c.macos;
        EXPECT_STREQ(text, std::strerror(c.linux)) << c.macos;
    }
    // Two bytes can't hold the text and its terminator. The error is the return value itself, and
    // 34 is ERANGE on both systems.
    EXPECT_EQ(describe(35, text, 2), 34) << "a buffer too small answers macOS's ERANGE";
}

// Statically initialized, as the image's are; kept for the process, so the
// condition glibc makes for the macOS one stays reachable.
macho::threads::MacOnce onceObject{0x30B1BCBA, {}};
macho::threads::MacMutex mutexObject{0x32AAABA7, {}};
macho::threads::MacCondition conditionObject{0x3CB0B1BB, {}};
// At namespace scope because the once routine is a plain function pointer, and a lambda that
// captures can't become one.
int onceRuns = 0;

TEST(MacPlatform, OnceAndConditionObjectsWorkFromTheirStaticInitializers) {
    auto* const once = imported<int(macho::threads::MacOnce*, void (*)())>("_pthread_once");
    // All three calls must report success, although just the first one runs the routine.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(once(&onceObject, [] { ++onceRuns; }), 0);
    EXPECT_EQ(onceRuns, 1);

    auto* const lock = imported<int(macho::threads::MacMutex*)>("_pthread_mutex_lock");
    auto* const unlock = imported<int(macho::threads::MacMutex*)>("_pthread_mutex_unlock");
    auto* const wait = imported<int(macho::threads::MacCondition*, macho::threads::MacMutex*)>("_pthread_cond_wait");
    auto* const broadcast = imported<int(macho::threads::MacCondition*)>("_pthread_cond_broadcast");
    // Both flags are shared with the waiter and are written under the mutex.
    bool ready = false, woken = false;
    // The locals are captured by reference, which holds because the thread is joined before they
    // go out of scope.
    std::thread waiter([&] {
        lock(&mutexObject);
        while (!ready) wait(&conditionObject, &mutexObject);
        woken = true;
        unlock(&mutexObject);
    });
    lock(&mutexObject);
    // Set under the lock, so the waiter either sees it before it sleeps or is already waiting when
    // the broadcast comes. Its loop covers both orders as well as a wake-up without cause.
    ready = true;
    // The waiter can't return from its wait until the mutex is released on the next line.
    EXPECT_EQ(broadcast(&conditionObject), 0);
    unlock(&mutexObject);
    // Joining first makes it valid to read woken below without the lock.
    waiter.join();
    EXPECT_TRUE(woken);
}

TEST(MacPlatform, RuneTableIsTheCLocalesClassesAndCaseMaps) {
    // The host's classification functions are the reference here and depend on the locale, so it
    // is fixed before they are asked.
    std::setlocale(LC_CTYPE, "C");
    const macho::RuneLocale& locale = macho::defaultRuneLocale();
    // The length is given because the magic is compared as exactly eight characters, with no
    // terminator relied on.
    EXPECT_EQ(std::string(locale.magic, 8), "RuneMagA");
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        const std::uint32_t bits = locale.runeType[c];
        // Codes from 128 up belong to no class in the C locale. Testing this first expects their
        // class bits to be clear and their case maps to return the code itself, such as 200 for
        // 200.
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
        if (ascii && std::isxdigit(c)) {
            // The low byte of a hexadecimal digit's entry is its value: 'b' and 'B' give 11, '7'
            // gives 7.
            EXPECT_EQ(int(bits & 0xff), std::stoi(std::string(1, char(c)), nullptr, 16));
        }
        EXPECT_EQ(locale.mapUpper[c], ascii ? std::toupper(c) : c);
        EXPECT_EQ(locale.mapLower[c], ascii ? std::tolower(c) : c);
    }
}

TEST(MacCoreFoundation, CountsReferencesAndComparesDictionaryKeysByContent) {
    // A starting count, so objects left alive by earlier tests don't disturb the differences
    // checked below.
    const long before = cf::liveObjects();
    const std::int32_t seven = 7;
    cf::TypeRef number = cf::NumberCreate(nullptr, cf::kNumberSInt32Type, &seven);
    cf::TypeRef key = cf::StringCreateWithCString(nullptr, "key", cf::kStringEncodingUTF8);
    // A second object with equal text, which lets the lookup below tell comparison by content from
    // comparison by address.
    cf::TypeRef sameKey = cf::StringCreateWithCString(nullptr, "key", cf::kStringEncodingUTF8);
    EXPECT_EQ(cf::GetTypeID(number), 22u);
    EXPECT_EQ(cf::GetTypeID(key), 7u);
    void* dictionary =
        cf::DictionaryCreateMutable(nullptr, 0, &cf::kTypeDictionaryKeyCallBacks, &cf::kTypeDictionaryValueCallBacks);
    EXPECT_EQ(cf::GetTypeID(dictionary), 18u);
    cf::DictionarySetValue(dictionary, key, number);
    EXPECT_EQ(cf::GetRetainCount(key), 2);  // the dictionary retains through its call-backs
    EXPECT_EQ(cf::GetRetainCount(number), 2);
    // The lookup hands back the stored pointer without a reference for the caller, so there is
    // nothing extra to release.
    EXPECT_EQ(cf::DictionaryGetValue(dictionary, sameKey), number);
    cf::DictionarySetValue(dictionary, sameKey, number);  // a new value for the same key
    EXPECT_EQ(cf::DictionaryGetCount(dictionary), 1);
    // Still the creator's single reference: on replacing the value, the dictionary kept its
    // original key and did not retain this equal one.
    EXPECT_EQ(cf::GetRetainCount(sameKey), 1);
    cf::Release(number);
    cf::Release(key);
    // This key's last reference goes here, while the first key and the number live on through the
    // dictionary.
    cf::Release(sameKey);
    EXPECT_EQ(cf::liveObjects(), before + 3);  // the dictionary, and the key and value it keeps
    cf::Release(dictionary);
    // Destroying the dictionary gives up its references, which were the last ones on its key and
    // value.
    EXPECT_EQ(cf::liveObjects(), before);
}

TEST(MacCoreFoundationDeathTest, ReleasingWhatIsNotALiveObjectEndsTheProcess) {
    // A null pointer with length 0 makes an empty data object, not a failure.
    cf::TypeRef data = cf::DataCreate(nullptr, nullptr, 0);
    // Gives up the one reference, so the checks below hold a pointer to no live object.
    cf::Release(data);
    // EXPECT_DEATH runs the call in a child process, so the test itself survives to try the null
    // case too.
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
    // An address in the middle of the function must find the same entry, since an unwinder looks
    // up return addresses and not function starts. The start reported stays that of the function.
    for (std::uintptr_t at : {entry, entry + 1, entry + 20}) {
        ASSERT_TRUE(macho::findFunctionUnwind(*image, at, found));
        EXPECT_EQ(found.start, entry);
        EXPECT_TRUE(image->section("__TEXT", "__text").contains(found.personality));
        EXPECT_TRUE(image->section("__TEXT", "__gcc_except_tab").contains(found.lsda));
        // In DWARF mode the real unwind rules would lie elsewhere; any other mode means the
        // encoding itself describes the frame.
        EXPECT_NE(found.encoding & macho::kUnwindModeMask, macho::kUnwindModeDwarf);
    }
    // The header and the string constants are inside __TEXT but are not code, so the lookup must
    // answer false and not settle for the nearest function.
    EXPECT_FALSE(macho::findFunctionUnwind(*image, reinterpret_cast<std::uintptr_t>(image->header()), found));
    EXPECT_FALSE(macho::findFunctionUnwind(*image, image->section("__TEXT", "__cstring").start, found));
}

}  // namespace
