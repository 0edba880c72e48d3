/*
 * Builds and reads the message that carries one parameter value as an integer ID and a float.
 * Building asks the host for a message object first and falls back to a local class that is
 * message and attribute list in one. Either kind is then filled through the same interface calls,
 * so the reader need not know which it got. Reading checks the message ID, both attributes and the
 * ID's range before it hands anything to the caller.
 */
#include "vst3/value_message.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "vst3/ref_count.h"

namespace mavrel::vst3 {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr char kIdKey[] = "id";
constexpr char kValueKey[] = "value";

// Compares the text, not the pointers, since a caller may hold its own copy of the key. A null key
// matches nothing.
bool isKey(IAttributeList::AttrID key, const char* name) { return key != nullptr && std::strcmp(key, name) == 0; }

// The plug-in's own message, for hosts that connect the two parts but make
// no messages: it holds the two attributes a value message needs.
class ValueMessage final : public IMessage, public IAttributeList {
public:
    ValueMessage() = default;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        if (iid == nullptr) return kNoInterface;
        // Both bases derive from FUnknown, so a request for it must pick one. It gets the IMessage
        // side every time, which keeps the object's identity pointer the same whichever interface
        // was asked.
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IMessage::iid)) {
            *obj = static_cast<IMessage*>(this);
        } else if (FUnknownPrivate::iidEqual(iid, IAttributeList::iid)) {
            *obj = static_cast<IAttributeList*>(this);
        } else {
            return kNoInterface;
        }
        addRef();
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return refs_.add(); }
    uint32 PLUGIN_API release() override {
        // The count is kept in a local because no member may be read once the object is deleted.
        const uint32 left = refs_.drop();
        if (left == 0) delete this;
        return left;
    }

    FIDString PLUGIN_API getMessageID() override { return messageId_; }
    void PLUGIN_API setMessageID(FIDString id) override {
        messageId_[0] = '\0';
        if (id == nullptr) return;
        // Copies at most 12 characters, the length of "mavrel.value", and leaves the 13th byte for
        // the terminator. A null ID leaves the empty string set above.
        std::size_t n = 0;
        while (n + 1 < sizeof messageId_ && id[n] != '\0') ++n;
        std::memcpy(messageId_, id, n);
        messageId_[n] = '\0';
    }
    // Adds no reference: the list is this same object and lives only as long as the message does.
    IAttributeList* PLUGIN_API getAttributes() override { return this; }

    tresult PLUGIN_API setInt(AttrID key, int64 value) override {
        if (!isKey(key, kIdKey)) return kResultFalse;
        id_ = value;
        hasId_ = true;
        return kResultOk;
    }
    tresult PLUGIN_API getInt(AttrID key, int64& value) override {
        if (!isKey(key, kIdKey) || !hasId_) return kResultFalse;
        value = id_;
        return kResultOk;
    }
    tresult PLUGIN_API setFloat(AttrID key, double value) override {
        if (!isKey(key, kValueKey)) return kResultFalse;
        value_ = value;
        hasValue_ = true;
        return kResultOk;
    }
    tresult PLUGIN_API getFloat(AttrID key, double& value) override {
        if (!isKey(key, kValueKey) || !hasValue_) return kResultFalse;
        value = value_;
        return kResultOk;
    }
    tresult PLUGIN_API setString(AttrID, const TChar*) override { return kResultFalse; }
    tresult PLUGIN_API getString(AttrID, TChar*, uint32) override { return kResultFalse; }
    tresult PLUGIN_API setBinary(AttrID, const void*, uint32) override { return kResultFalse; }
    tresult PLUGIN_API getBinary(AttrID, const void*&, uint32&) override { return kResultFalse; }

private:
    ~ValueMessage() = default;  // through release() only

    RefCount refs_;
    char messageId_[sizeof kValueMessageId] = {};
    int64 id_ = 0;
    double value_ = 0.0;
    // These flags tell a stored 0 from an attribute that was never set; reading an unset one fails
    // and leaves the caller's variable alone.
    bool hasId_ = false;
    bool hasValue_ = false;
};

IMessage* hostMessage(IHostApplication* host) {
    if (host == nullptr) return nullptr;
    // The class and the interface are both named by the interface's ID.
    TUID cid;
    TUID iid;
    IMessage::iid.toTUID(cid);
    IMessage::iid.toTUID(iid);
    void* object = nullptr;
    if (host->createInstance(cid, iid, &object) != kResultOk || object == nullptr) return nullptr;
    return static_cast<IMessage*>(object);
}

}  // namespace

IMessage* makeValueMessage(IHostApplication* host, ParamID id, double value) {
    IMessage* message = hostMessage(host);
    // Reached with no host as well as with one that refused. The new object starts with a count of
    // 1, which passes to the caller.
    if (message == nullptr) message = new (std::nothrow) ValueMessage();
    if (message == nullptr) return nullptr;
    message->setMessageID(kValueMessageId);
    IAttributeList* attributes = message->getAttributes();
    // The unsigned 32-bit ID widens to int64 without turning negative, as the reader's range check
    // expects. On failure the message is released here, so the caller gets no half-filled one.
    if (attributes == nullptr || attributes->setInt(kIdKey, id) != kResultOk ||
        attributes->setFloat(kValueKey, value) != kResultOk) {
        message->release();
        return nullptr;
    }
    return message;
}

bool readValueMessage(IMessage* message, ParamID& id, double& value) {
    if (message == nullptr) return false;
    const FIDString messageId = message->getMessageID();
    // The size includes the terminator, so 13 bytes are compared and a longer ID such as
    // "mavrel.values" does not match.
    if (messageId == nullptr || std::strncmp(messageId, kValueMessageId, sizeof kValueMessageId) != 0) return false;
    IAttributeList* attributes = message->getAttributes();
    int64 rawId = 0;
    double rawValue = 0.0;
    if (attributes == nullptr || attributes->getInt(kIdKey, rawId) != kResultOk ||
        attributes->getFloat(kValueKey, rawValue) != kResultOk) {
        return false;
    }
    // Checked before narrowing: 4294967296 would otherwise wrap to parameter 0.
    if (rawId < 0 || rawId > static_cast<int64>(UINT32_MAX)) return false;
    // The outputs are written only after every check has passed, so a false answer leaves them
    // unchanged.
    id = static_cast<ParamID>(rawId);
    value = rawValue;
    return true;
}

}  // namespace mavrel::vst3
