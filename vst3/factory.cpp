/*
 * Describes the plug-in's two classes to a host and creates them on request. A host typically
 * reads the class count, then a record per index in one of three formats, then passes the class ID
 * from that record to createInstance. The records come from one constant table, but createInstance
 * compares the IDs itself, so a new class needs a row, a higher count and a branch there. No call
 * changes the factory, which lets threads share it without a lock.
 */
#include "vst3/factory.h"

#include <cstring>
#include <new>

#include "core/identity.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "vst3/class_ids.h"
#include "vst3/controller.h"
#include "vst3/host_text.h"
#include "vst3/processor.h"

namespace mavrel::vst3 {

using namespace Steinberg;

namespace {

struct ClassEntry {
    const TUID* cid;
    const char* category;
};
constexpr ClassEntry kClasses[] = {
    {&kProcessorUid, kVstAudioEffectClass},
    {&kControllerUid, kVstComponentControllerClass},
};
constexpr int32 kClassCount = 2;

// The processor and the controller share no memory, only the state the host
// carries from one to the other: they may run apart.
constexpr uint32 kClassFlags = Vst::kDistributable;

bool validIndex(int32 index) { return index >= 0 && index < kClassCount; }

// The new object starts with one reference of its own. On success the query adds the host's, and
// release leaves that one; when the interface is unknown, release brings the count to zero and
// deletes the object.
template <typename Object>
tresult makeObject(FIDString iid, void** obj) {
    // Without nothrow, a failed allocation would throw across the interface into the host.
    Object* object = new (std::nothrow) Object();
    if (object == nullptr) return kOutOfMemory;
    const tresult result = object->queryInterface(iid, obj);
    object->release();  // the reference the host asked for holds it, if any
    return result;
}

}  // namespace

tresult PLUGIN_API MavrelFactory::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (iid == nullptr) return kNoInterface;
    // IPluginFactory3 extends the older interfaces in a single chain, so one pointer serves all
    // four IDs.
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory::iid) ||
        FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory3::iid)) {
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    return kNoInterface;
}

// Callers may balance references as usual: the constant answer never reaches zero, and nothing
// deletes the static object.
uint32 PLUGIN_API MavrelFactory::addRef() { return 1; }

uint32 PLUGIN_API MavrelFactory::release() { return 1; }

tresult PLUGIN_API MavrelFactory::getFactoryInfo(PFactoryInfo* info) {
    if (info == nullptr) return kInvalidArgument;
    copyToChar8(info->vendor, PFactoryInfo::kNameSize, identity::kVendor);
    copyToChar8(info->url, PFactoryInfo::kURLSize, identity::kUrl);
    copyToChar8(info->email, PFactoryInfo::kEmailSize, "");
    info->flags = Vst::kDefaultFactoryFlags;
    return kResultOk;
}

int32 PLUGIN_API MavrelFactory::countClasses() { return kClassCount; }

tresult PLUGIN_API MavrelFactory::getClassInfo(int32 index, PClassInfo* info) {
    if (info == nullptr || !validIndex(index)) return kInvalidArgument;
    std::memcpy(info->cid, *kClasses[index].cid, sizeof(TUID));
    info->cardinality = PClassInfo::kManyInstances;
    // Both classes carry the same name; the category is what tells processor from controller.
    copyToChar8(info->category, PClassInfo::kCategorySize, kClasses[index].category);
    copyToChar8(info->name, PClassInfo::kNameSize, identity::kEffectName);
    return kResultOk;
}

tresult PLUGIN_API MavrelFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    if (info == nullptr || !validIndex(index)) return kInvalidArgument;
    std::memcpy(info->cid, *kClasses[index].cid, sizeof(TUID));
    info->cardinality = PClassInfo::kManyInstances;
    copyToChar8(info->category, PClassInfo::kCategorySize, kClasses[index].category);
    copyToChar8(info->name, PClassInfo::kNameSize, identity::kEffectName);
    info->classFlags = kClassFlags;
    copyToChar8(info->subCategories, PClassInfo2::kSubCategoriesSize, Vst::PlugType::kFx);
    copyToChar8(info->vendor, PClassInfo2::kVendorSize, identity::kVendor);
    copyToChar8(info->version, PClassInfo2::kVersionSize, identity::kVersionString);
    copyToChar8(info->sdkVersion, PClassInfo2::kVersionSize, kVstVersionString);
    return kResultOk;
}

tresult PLUGIN_API MavrelFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    if (info == nullptr || !validIndex(index)) return kInvalidArgument;
    std::memcpy(info->cid, *kClasses[index].cid, sizeof(TUID));
    info->cardinality = PClassInfo::kManyInstances;
    copyToChar8(info->category, PClassInfo::kCategorySize, kClasses[index].category);
    // In this record the name, vendor and versions are UTF-16, with capacities counted in
    // characters, while category and subCategories stay 8-bit.
    copyToUtf16(info->name, PClassInfo::kNameSize, identity::kEffectName);
    info->classFlags = kClassFlags;
    copyToChar8(info->subCategories, PClassInfo2::kSubCategoriesSize, Vst::PlugType::kFx);
    copyToUtf16(info->vendor, PClassInfo2::kVendorSize, identity::kVendor);
    copyToUtf16(info->version, PClassInfo2::kVersionSize, identity::kVersionString);
    copyToUtf16(info->sdkVersion, PClassInfo2::kVersionSize, kVstVersionString);
    return kResultOk;
}

// An unknown class ID answers kNoInterface, an unknown interface of a known
// class kNoInterface with nothing left behind.
tresult PLUGIN_API MavrelFactory::createInstance(FIDString cid, FIDString iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr) return kInvalidArgument;
    // Despite its string type, cid points to 16 raw bytes, which may include zeros, so it is
    // compared as an ID and not as text.
    if (FUnknownPrivate::iidEqual(cid, kProcessorUid)) return makeObject<MavrelProcessor>(iid, obj);
    if (FUnknownPrivate::iidEqual(cid, kControllerUid)) return makeObject<MavrelController>(iid, obj);
    return kNoInterface;
}

tresult PLUGIN_API MavrelFactory::setHostContext(FUnknown*) { return kResultOk; }

IPluginFactory* acquireFactory() {
    // Built on the first call; C++ makes this initialization happen once even when several threads
    // arrive together.
    static MavrelFactory factory;
    return &factory;
}

}  // namespace mavrel::vst3
