// The saved state only the macOS build compiles: ClassInfo as a
// CoreFoundation dictionary, saved and restored by the bundle's own code,
// with every object it makes released, and its out-of-memory paths (an
// exception thrown and caught inside the bundle) answering memFullErr.

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hosting/au/au_host.h"
#include <string>
#include "hosting/macho/core_foundation.h"
#include "hosting/macho/platform.h"
#include "hosting/macho/unwinder.h"
#include "tests/au/module_entry.h"
#include "tests/support/bits.h"
#include "tests/support/status_codes.h"

namespace {

namespace cf = mavrel::macho::cf;
using mavrel::hosting::AuInstance;
using namespace mavrel::test::au_status;
using mavrel::test::bitsOf;

constexpr OSStatus kMemFullErr = -108;

std::unique_ptr<AuInstance> open() {
    OSStatus status = -1;
    auto unit = AuInstance::open(mavrel::test::auModuleEntry(), status);
    EXPECT_EQ(status, noErr);
    return unit;
}

float freq(const AuInstance& unit) {
    float value = -1.0f;
    EXPECT_EQ(unit.getParameter(0, kAudioUnitScope_Global, 0, &value), noErr);
    return value;
}

OSStatus save(const AuInstance& unit, CFPropertyListRef& state) {
    state = nullptr;
    UInt32 size = sizeof state;
    return unit.getProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size);
}

OSStatus restore(const AuInstance& unit, CFPropertyListRef state) {
    return unit.setProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, state);
}

cf::TypeRef string(const char* text) { return cf::StringCreateWithCString(nullptr, text, cf::kStringEncodingUTF8); }

void* dictionary() {
    return cf::DictionaryCreateMutable(nullptr, 0, &cf::kTypeDictionaryKeyCallBacks,
                                       &cf::kTypeDictionaryValueCallBacks);
}

void set(void* dictionary, const char* key, cf::TypeRef value) {
    cf::TypeRef k = string(key);
    cf::DictionarySetValue(dictionary, k, value);
    cf::Release(k);
    cf::Release(value);
}

const std::vector<UInt8> kBlock = {'M', 'v', 'A', 'U', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x3F};  // 0.75f

TEST(BundleState, RoundTripsAndReleasesEveryObject) {
    const long before = cf::liveObjects();
    {
        auto first = open();
        auto second = open();
        for (const float value : {0.0f, 0.3f, 1.0f, 1.7f}) {
            ASSERT_EQ(first->setParameter(0, kAudioUnitScope_Global, 0, value), noErr);
            CFPropertyListRef state;
            ASSERT_EQ(save(*first, state), noErr);
            std::vector<UInt8> block;
            EXPECT_TRUE(mavrel::test::auSavedBlock(state, block));
            EXPECT_EQ(cf::GetRetainCount(state), 1);
            ASSERT_EQ(restore(*second, state), noErr);
            EXPECT_EQ(bitsOf(freq(*second)), bitsOf(value));
            // The unit keeps nothing of the host's object.
            EXPECT_EQ(cf::GetRetainCount(state), 1);
            cf::Release(state);
        }
    }
    EXPECT_EQ(cf::liveObjects(), before);
}

TEST(BundleState, RefusesForeignAndDamagedDictionariesChangingNothing) {
    auto unit = open();
    ASSERT_EQ(unit->setParameter(0, kAudioUnitScope_Global, 0, 0.25f), noErr);
    const long before = cf::liveObjects();
    struct Case {
        const char* what;
        void (*fill)(void* dictionary);
    };
    const Case cases[] = {
        {"empty", [](void*) {}},
        {"another host's fields, no data",
         [](void* d) {
             std::int32_t zero = 0;
             set(d, "version", cf::NumberCreate(nullptr, cf::kNumberSInt32Type, &zero));
             set(d, "name", string("Untitled"));
         }},
        {"data as a string", [](void* d) { set(d, "data", string("MvAU")); }},
        {"data as a number",
         [](void* d) {
             std::int32_t one = 1;
             set(d, "data", cf::NumberCreate(nullptr, cf::kNumberSInt32Type, &one));
         }},
        {"damaged block",
         [](void* d) {
             std::vector<UInt8> bad = kBlock;
             bad[0] = 'X';
             set(d, "data", cf::DataCreate(nullptr, bad.data(), cf::Index(bad.size())));
         }},
        {"truncated block", [](void* d) { set(d, "data", cf::DataCreate(nullptr, kBlock.data(), 19)); }},
        {"empty block", [](void* d) { set(d, "data", cf::DataCreate(nullptr, nullptr, 0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* state = dictionary();
        c.fill(state);
        EXPECT_EQ(restore(*unit, state), kInvalidValue);
        EXPECT_EQ(cf::GetRetainCount(state), 1);
        cf::Release(state);
        EXPECT_EQ(bitsOf(freq(*unit)), bitsOf(0.25f));
    }
    // Not a dictionary at all.
    cf::TypeRef data = cf::DataCreate(nullptr, kBlock.data(), cf::Index(kBlock.size()));
    EXPECT_EQ(restore(*unit, data), kInvalidValue);
    cf::Release(data);
    EXPECT_EQ(bitsOf(freq(*unit)), bitsOf(0.25f));
    EXPECT_EQ(cf::liveObjects(), before);

    // A well-formed foreign dictionary: only its data counts.
    void* state = dictionary();
    set(state, "data", cf::DataCreate(nullptr, kBlock.data(), cf::Index(kBlock.size())));
    set(state, "name", string("Someone else's preset"));
    EXPECT_EQ(restore(*unit, state), noErr);
    EXPECT_EQ(bitsOf(freq(*unit)), bitsOf(0.75f));
    cf::Release(state);
    EXPECT_EQ(cf::liveObjects(), before);
}

// Each object the save makes fails in turn: the bundle throws std::bad_alloc,
// releases its half-built dictionary in its own handler, rethrows, and its
// entry catches and answers memFullErr; the unit works on afterwards.
TEST(BundleState, AnOutOfMemorySaveAnswersMemFullAndLeaksNothing) {
    auto unit = open();
    ASSERT_EQ(unit->setParameter(0, kAudioUnitScope_Global, 0, 0.4f), noErr);
    const long before = cf::liveObjects();
    for (long made = 0; made < 6; ++made) {
        SCOPED_TRACE(made);
        const long raised = mavrel::macho::raisedExceptions();
        cf::failCreationsAfter(made);
        CFPropertyListRef state;
        const OSStatus status = save(*unit, state);
        cf::failCreationsAfter(-1);
        EXPECT_EQ(status, kMemFullErr);
        // The dictionary itself fails without a throw; each later object
        // throws (and the handlers on the way rethrow).
        if (made == 0) {
            EXPECT_EQ(mavrel::macho::raisedExceptions(), raised);
        } else {
            EXPECT_GE(mavrel::macho::raisedExceptions() - raised, 2);
        }
        EXPECT_EQ(cf::liveObjects(), before);
    }
    // The state block itself (the bundle's own allocation through malloc).
    const long raised = mavrel::macho::raisedExceptions();
    mavrel::macho::failImageAllocationsAfter(0);
    CFPropertyListRef state;
    const OSStatus status = save(*unit, state);
    mavrel::macho::failImageAllocationsAfter(-1);
    EXPECT_EQ(status, kMemFullErr);
    EXPECT_GE(mavrel::macho::raisedExceptions() - raised, 1);
    EXPECT_EQ(cf::liveObjects(), before);

    ASSERT_EQ(save(*unit, state), noErr);
    std::vector<UInt8> block;
    EXPECT_TRUE(mavrel::test::auSavedBlock(state, block));
    cf::Release(state);
    EXPECT_EQ(bitsOf(freq(*unit)), bitsOf(0.4f));
}

// A thread that threw inside a bundle holds the bundle's per-thread
// exception record, whose destructor is the bundle's code: the thread can
// end after the bundle is unloaded, and frees the record as it ends.
TEST(BundleState, AThreadThatThrewInsideAnUnloadedBundleEndsCleanly) {
    std::string error;
    auto module = mavrel::hosting::AuModule::load(MAVREL_AU_BUNDLE_EXECUTABLE, "MavrelEntry", error);
    ASSERT_TRUE(module) << error;
    std::mutex mutex;
    std::condition_variable changed;
    bool thrown = false, unloaded = false;
    OSStatus status = noErr;
    std::thread worker([&] {
        {
            OSStatus opened = -1;
            auto unit = AuInstance::open(module->entry(), opened);
            cf::failCreationsAfter(1);
            CFPropertyListRef state;
            status = save(*unit, state);
            cf::failCreationsAfter(-1);
        }
        std::unique_lock<std::mutex> lock(mutex);
        thrown = true;
        changed.notify_all();
        changed.wait(lock, [&] { return unloaded; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return thrown; });
        module.reset();
        unloaded = true;
        changed.notify_all();
    }
    worker.join();
    EXPECT_EQ(status, kMemFullErr);
}

}  // namespace
