/*
 * Gives a plug-in the host-side objects it may ask for: the host's name, messages and attribute
 * lists. createInstance makes the latter two, which share one reference-counting base and delete
 * themselves when the last reference is released. A message owns one attribute list, through which
 * its data travels. Attribute values are stored by copy under their ID.
 */
#include "host_application.h"

#include <atomic>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "pluginterfaces/vst/ivstmessage.h"

namespace mavrel::hosting {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Reference counting and interface lookup for an object offering one interface besides FUnknown.
// Objects must be made with new, because release deletes them.
template <typename Interface>
class Counted : public Interface {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        if (iid == nullptr) return kNoInterface;
        if (!FUnknownPrivate::iidEqual(iid, FUnknown::iid) && !FUnknownPrivate::iidEqual(iid, Interface::iid)) {
            return kNoInterface;
        }
        // The caller gets a reference of its own and must release it.
        addRef();
        *obj = static_cast<Interface*>(this);
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return ++refs_; }
    uint32 PLUGIN_API release() override {
        // The result of the decrement is kept because refs_ must not be read again: another thread
        // may release the last reference and delete the object in between.
        const uint32 left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~Counted() = default;

private:
    // Starts at one, the creator's reference, so createInstance hands out a new object without
    // calling addRef.
    std::atomic<uint32> refs_{1};
};

// Each value type has its own map, so one ID can hold an integer and a string at once, and a
// getter finds only what the setter of its own type stored.
class Attributes final : public Counted<IAttributeList> {
public:
    tresult PLUGIN_API setInt(AttrID id, int64 value) override { return put(ints_, id, value); }
    tresult PLUGIN_API getInt(AttrID id, int64& value) override { return take(ints_, id, value); }
    tresult PLUGIN_API setFloat(AttrID id, double value) override { return put(floats_, id, value); }
    tresult PLUGIN_API getFloat(AttrID id, double& value) override { return take(floats_, id, value); }
    tresult PLUGIN_API setString(AttrID id, const TChar* string) override {
        if (string == nullptr) return kInvalidArgument;
        std::u16string text;
        for (const TChar* c = string; *c != 0; ++c) text.push_back(static_cast<char16_t>(*c));
        return put(strings_, id, text);
    }
    tresult PLUGIN_API getString(AttrID id, TChar* string, uint32 sizeInBytes) override {
        std::u16string text;
        if (string == nullptr || take(strings_, id, text) != kResultOk) return kResultFalse;
        // The size is in bytes, not characters: 8 bytes make room for 4, so at most three
        // characters are copied before the terminator. Longer text is cut and still answers
        // kResultOk.
        const std::size_t room = sizeInBytes / sizeof(TChar);
        if (room == 0) return kResultFalse;
        const std::size_t n = text.size() < room - 1 ? text.size() : room - 1;
        for (std::size_t i = 0; i < n; ++i) string[i] = static_cast<TChar>(text[i]);
        string[n] = 0;
        return kResultOk;
    }
    tresult PLUGIN_API setBinary(AttrID id, const void* data, uint32 sizeInBytes) override {
        if (data == nullptr && sizeInBytes > 0) return kInvalidArgument;
        const auto* bytes = static_cast<const unsigned char*>(data);
        return put(binaries_, id, std::vector<unsigned char>(bytes, bytes + sizeInBytes));
    }
    tresult PLUGIN_API getBinary(AttrID id, const void*& data, uint32& sizeInBytes) override {
        if (id == nullptr) return kInvalidArgument;
        const auto found = binaries_.find(id);
        if (found == binaries_.end()) return kResultFalse;
        // Points into the stored vector without copying. The pointer holds only until the same ID
        // is set again or the list is destroyed.
        data = found->second.data();
        sizeInBytes = static_cast<uint32>(found->second.size());
        return kResultOk;
    }

private:
    template <typename Map, typename Value>
    static tresult put(Map& map, AttrID id, const Value& value) {
        if (id == nullptr) return kInvalidArgument;
        // Setting an ID again replaces its value; the map keeps its own copy of the key, so the
        // caller's ID string need not outlive the call.
        map[id] = value;
        return kResultOk;
    }
    template <typename Map, typename Value>
    static tresult take(const Map& map, AttrID id, Value& value) {
        if (id == nullptr) return kInvalidArgument;
        const auto found = map.find(id);
        if (found == map.end()) return kResultFalse;
        // Written only on success; a missing ID leaves the caller's variable as it was.
        value = found->second;
        return kResultOk;
    }

    std::map<std::string, int64> ints_;
    std::map<std::string, double> floats_;
    std::map<std::string, std::u16string> strings_;
    std::map<std::string, std::vector<unsigned char>> binaries_;
};

class Message final : public Counted<IMessage> {
public:
    Message() : attributes_(new Attributes()) {}
    FIDString PLUGIN_API getMessageID() override { return id_.c_str(); }
    void PLUGIN_API setMessageID(FIDString id) override { id_ = id != nullptr ? id : ""; }
    // No reference is added for the caller: the list is lent and lives as long as the message,
    // unless the caller calls addRef on it.
    IAttributeList* PLUGIN_API getAttributes() override { return attributes_; }

private:
    // Gives up the message's own reference; a list that someone else still holds survives the
    // message.
    ~Message() override { attributes_->release(); }

    std::string id_;
    Attributes* attributes_;
};

}  // namespace

tresult PLUGIN_API HostApplication::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (iid == nullptr) return kNoInterface;
    if (!FUnknownPrivate::iidEqual(iid, FUnknown::iid) && !FUnknownPrivate::iidEqual(iid, IHostApplication::iid)) {
        return kNoInterface;
    }
    *obj = static_cast<IHostApplication*>(this);
    // Unlike Counted, this answers without adding a reference.
    return kResultOk;
}

tresult PLUGIN_API HostApplication::getName(String128 name) {
    if (name == nullptr) return kInvalidArgument;
    const char text[] = "Mavrel test host";
    // The size of text counts its terminator, so 17 characters are written, the last being zero.
    for (std::size_t i = 0; i < sizeof text; ++i) name[i] = static_cast<TChar>(text[i]);
    return kResultOk;
}

// A message or an attribute list, asked for by its interface's ID as both
// the class and the interface.
tresult PLUGIN_API HostApplication::createInstance(TUID cid, TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr) return kInvalidArgument;
    // Both IDs must name the same interface; asking for a message class through FUnknown, for
    // example, ends in kNoInterface with a null result.
    if (FUnknownPrivate::iidEqual(cid, IMessage::iid) && FUnknownPrivate::iidEqual(iid, IMessage::iid)) {
        *obj = static_cast<IMessage*>(new (std::nothrow) Message());
        if (*obj == nullptr) return kOutOfMemory;
        // Counts messages handed out, not attribute lists or failed allocations.
        ++messagesMade_;
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(cid, IAttributeList::iid) && FUnknownPrivate::iidEqual(iid, IAttributeList::iid)) {
        *obj = static_cast<IAttributeList*>(new (std::nothrow) Attributes());
        return *obj != nullptr ? kResultOk : kOutOfMemory;
    }
    return kNoInterface;
}

}  // namespace mavrel::hosting
