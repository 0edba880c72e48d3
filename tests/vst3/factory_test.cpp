// The module and its factory: the entries, the factory's texts and classes,
// and what createInstance answers for every kind of request.

#include <cstring>

#include <gtest/gtest.h>

#include "core/identity.h"
#include "host_support.h"

namespace conformance3 {
namespace {

using namespace Steinberg;
namespace id = mavrel::identity;

TEST(Factory, IsTheSameObjectEveryTimeAndAnswersAllThreeVersions) {
    using GetFactory = IPluginFactory*(PLUGIN_API*)();
    void* address = module().findSymbol("GetPluginFactory");
    ASSERT_NE(address, nullptr);
    GetFactory get = nullptr;
    // The symbol arrives as a data pointer. Copying its bytes gives the function pointer without a
    // cast between the two kinds, which C++ supports only conditionally.
    std::memcpy(&get, &address, sizeof get);
    IPluginFactory* again = get();
    EXPECT_EQ(again, factory());
    // GetPluginFactory hands its caller a reference even when the object already exists. It is
    // given back here, and the factory used by the other tests stays alive through its own.
    again->release();
    EXPECT_TRUE(query<IPluginFactory2>(factory()));
    EXPECT_TRUE(query<IPluginFactory3>(factory()));
    // The factory must refuse an interface it does not have, or a host would call methods through
    // the wrong table.
    EXPECT_FALSE(query<Vst::IComponent>(factory()));
}

TEST(Factory, InfoNamesTheVendor) {
    PFactoryInfo info;
    // Filling the record with 0x7F leaves no zero byte in it, so each text must be written with
    // its terminator. The empty email passes only if the factory really stored an empty string.
    std::memset(static_cast<void*>(&info), 0x7F, sizeof info);
    ASSERT_EQ(factory()->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, id::kVendor);
    EXPECT_STREQ(info.url, id::kUrl);
    EXPECT_STREQ(info.email, "");
    // Compares the whole value, so any further flag set beside kUnicode fails as well.
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    EXPECT_EQ(factory()->getFactoryInfo(nullptr), kInvalidArgument);
}

// TUID is an array type, which cannot be copied in an initializer, so the record points at the id
// instead.
struct ExpectedClass {
    const TUID* cid;
    const char* category;
};

TEST(Factory, HasTheProcessorAndTheController) {
    // The order counts: index 0 must be the processor and index 1 the controller.
    const ExpectedClass expected[] = {{&processorCid(), kVstAudioEffectClass},
                                      {&controllerCid(), kVstComponentControllerClass}};
    ASSERT_EQ(factory()->countClasses(), 2);
    auto f3 = query<IPluginFactory3>(factory());
    ASSERT_TRUE(f3);
    for (int32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        PClassInfo info{};
        ASSERT_EQ(factory()->getClassInfo(i, &info), kResultOk);
        EXPECT_EQ(std::memcmp(info.cid, *expected[i].cid, sizeof(TUID)), 0);
        EXPECT_EQ(info.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ(info.category, expected[i].category);
        EXPECT_STREQ(info.name, id::kEffectName);

        // The three versions of the class record are filled by separate calls, so fields they
        // share, such as the id and name, are checked in each one.
        PClassInfo2 info2{};
        ASSERT_EQ(f3->getClassInfo2(i, &info2), kResultOk);
        EXPECT_EQ(std::memcmp(info2.cid, *expected[i].cid, sizeof(TUID)), 0);
        EXPECT_STREQ(info2.category, expected[i].category);
        EXPECT_STREQ(info2.name, id::kEffectName);
        EXPECT_STREQ(info2.subCategories, "Fx");
        EXPECT_STREQ(info2.vendor, id::kVendor);
        EXPECT_STREQ(info2.version, id::kVersionString);
        EXPECT_STREQ(info2.sdkVersion, kVstVersionString);
        EXPECT_EQ(info2.classFlags, static_cast<uint32>(Vst::kDistributable));

        PClassInfoW infoW{};
        ASSERT_EQ(f3->getClassInfoUnicode(i, &infoW), kResultOk);
        EXPECT_EQ(std::memcmp(infoW.cid, *expected[i].cid, sizeof(TUID)), 0);
        // Name, vendor and version are 16-bit text in this record and go through ascii() first.
        // The category fields stay 8-bit and are compared directly.
        EXPECT_EQ(ascii(infoW.name), id::kEffectName);
        EXPECT_EQ(ascii(infoW.vendor), id::kVendor);
        EXPECT_EQ(ascii(infoW.version), id::kVersionString);
        EXPECT_STREQ(infoW.subCategories, "Fx");
    }
    PClassInfo info{};
    // With two classes the valid indexes are 0 and 1, so -1 and 2 are the nearest bad ones.
    for (int32 bad : {-1, 2, 1000}) {
        EXPECT_EQ(factory()->getClassInfo(bad, &info), kInvalidArgument);
        PClassInfo2 info2{};
        EXPECT_EQ(f3->getClassInfo2(bad, &info2), kInvalidArgument);
    }
    EXPECT_EQ(factory()->getClassInfo(0, nullptr), kInvalidArgument);
}

TEST(Factory, ClassIdsAreFixed) {
    // As hosts print and store them (Ardour's sessions keep the processor's):
    // the same text on every platform, whatever the byte order of the TUID.
    const char* expected[] = {"4D61764C6B7A647751726C7850726F63", "4D61764C6B7A647751726C784374726C"};
    for (int32 i = 0; i < 2; ++i) {
        PClassInfo info{};
        ASSERT_EQ(factory()->getClassInfo(i, &info), kResultOk);
        // 16 bytes print as 32 hex digits, and one more place holds the terminator.
        char8 text[33] = {};
        FUID::fromTUID(info.cid).toString(text);
        EXPECT_STREQ(text, expected[i]);
    }
}

TEST(Factory, CreateInstanceAnswersEveryRequest) {
    // A marker that is not null and is never dereferenced. Finding null after the refused call
    // shows that createInstance cleared the pointer, so a host that ignores the answer is not left
    // with a stale one.
    void* object = reinterpret_cast<void*>(1);
    const TUID unknown = INLINE_UID(1, 2, 3, 4);
    EXPECT_EQ(factory()->createInstance(unknown, Vst::IComponent::iid, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
    object = reinterpret_cast<void*>(1);
    // The controller is no component, the processor no controller.
    EXPECT_EQ(factory()->createInstance(controllerCid(), Vst::IComponent::iid, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory()->createInstance(processorCid(), Vst::IEditController::iid, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
    // A null argument gives kInvalidArgument, as opposed to kNoInterface for a well-formed request
    // that cannot be met.
    EXPECT_EQ(factory()->createInstance(processorCid(), Vst::IComponent::iid, nullptr), kInvalidArgument);
    EXPECT_EQ(factory()->createInstance(nullptr, Vst::IComponent::iid, &object), kInvalidArgument);
    EXPECT_EQ(factory()->createInstance(processorCid(), nullptr, &object), kInvalidArgument);

    // Every interface of each class, through FUnknown too.
    auto component = create<FUnknown>(processorCid());
    ASSERT_TRUE(component);
    EXPECT_TRUE(query<Vst::IComponent>(component.get()));
    EXPECT_TRUE(query<Vst::IAudioProcessor>(component.get()));
    EXPECT_TRUE(query<Vst::IConnectionPoint>(component.get()));
    EXPECT_TRUE(query<IPluginBase>(component.get()));
    // The processor and controller are separate objects, so neither may answer for the other's
    // main interface. IConnectionPoint is the one checked here on both.
    EXPECT_FALSE(query<Vst::IEditController>(component.get()));
    auto controller = create<FUnknown>(controllerCid());
    ASSERT_TRUE(controller);
    EXPECT_TRUE(query<Vst::IEditController>(controller.get()));
    EXPECT_TRUE(query<Vst::IConnectionPoint>(controller.get()));
    EXPECT_FALSE(query<Vst::IAudioProcessor>(controller.get()));
    EXPECT_EQ(component->queryInterface(Vst::IComponent::iid, nullptr), kInvalidArgument);
}

TEST(Factory, ReferencesKeepAnObjectAlive) {
    auto component = create<Vst::IComponent>(processorCid());
    ASSERT_TRUE(component);
    // The counts are exact: create leaves one reference, addRef makes it 2 and release brings it
    // back to 1. A reference leaked during creation would make this 3.
    EXPECT_EQ(component->addRef(), 2u);
    EXPECT_EQ(component->release(), 1u);
    {
        auto processor = query<Vst::IAudioProcessor>(component.get());
        ASSERT_TRUE(processor);
        // Drops the first reference while the processor's remains. If queryInterface did not add
        // one for its caller, the call below would reach a destroyed object.
        component.reset();
        // Still alive through the other interface's reference.
        EXPECT_EQ(processor->getLatencySamples(), 0u);
    }
}

TEST(Factory, ControllerClassIsTheComponentsController) {
    auto component = create<Vst::IComponent>(processorCid());
    ASSERT_TRUE(component);
    // Starts as zeros, so the comparison passes only if the call wrote the controller's id. A host
    // creates the matching controller from this id.
    TUID cid = {};
    ASSERT_EQ(component->getControllerClassId(cid), kResultOk);
    EXPECT_EQ(std::memcmp(cid, controllerCid(), sizeof(TUID)), 0);
    EXPECT_EQ(component->getControllerClassId(nullptr), kInvalidArgument);
}

}  // namespace
}  // namespace conformance3
