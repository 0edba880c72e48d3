#pragma once
// One property of a unit as a row: where it lives, its size, whether it reads
// and writes, the operations behind it and whether listeners hear a change.
// AUBase answers GetPropertyInfo, GetProperty and SetProperty for every row
// from the row alone, in this order:
//   1. scope not among the row's scopes: -10866; element other than 0 where
//      the row asks for element 0: -10877;
//   2. the row's availability check, if it has one (a tail the unit does
//      not support, a parameter the unit has not ...): its status;
//   3. info: the size and whether the property is writable now;
//   4. get: -10879 without a getter; -50 for a null pointer or a buffer
//      smaller than the size; else the getter's status, and the size is
//      reported back on success;
//   5. set: -10865 without a setter; -50 for a null pointer or a size other
//      than the row's; else the setter's status, and on success the
//      listeners of the property, if the row notifies.
// A row whose getter writes the host's buffer itself, before it knows
// whether it succeeds (a parameter description sets its flags even when it
// fails), skips step 2 on a get: the getter answers for the element.
//
// Rows are written with the constexpr builder below, one call chain per
// property; the operations are captureless lambdas that reach the unit
// through its public interface.

#include <cstddef>

#include <AudioUnit/AudioUnit.h>

class AUBase;

// A scope's bit in a row's set of scopes (scopes 0 to 2).
constexpr UInt32 AUScopeBit(AudioUnitScope scope) { return 1u << scope; }

// `row` with one field set: the step of the row builder below.
template <typename Row, typename Field, typename Value>
constexpr Row AUWithField(Row row, Field Row::*field, Value value) {
    row.*field = value;
    return row;
}

struct AUPropertyRow {
    using Check = OSStatus (*)(AUBase& unit, AudioUnitScope scope, AudioUnitElement element);
    using Size = UInt32 (*)(const AUBase& unit, AudioUnitScope scope);
    using Get = OSStatus (*)(AUBase& unit, AudioUnitScope scope, AudioUnitElement element, void* out);
    // `in` holds exactly the row's size.
    using Set = OSStatus (*)(AUBase& unit, AudioUnitScope scope, AudioUnitElement element, const void* in);

    enum class ElementRule {
        Zero,  // the property has element 0 only
        Any,   // the element is a parameter ID or unused: the operations judge it
    };

    static constexpr UInt32 kGlobal = AUScopeBit(kAudioUnitScope_Global);
    static constexpr UInt32 kInput = AUScopeBit(kAudioUnitScope_Input);
    static constexpr UInt32 kOutput = AUScopeBit(kAudioUnitScope_Output);
    static constexpr UInt32 kInputOutput = kInput | kOutput;
    static constexpr UInt32 kAnyScope = kGlobal | kInput | kOutput;

    AudioUnitPropertyID id = 0;
    UInt32 scopes = 0;
    ElementRule element = ElementRule::Zero;
    UInt32 size = 0;        // bytes of the value, unless sizeOf is set
    Size sizeOf = nullptr;  // for a value whose size depends on the scope
    Check available = nullptr;
    bool getterJudgesElement = false;
    Get get = nullptr;  // null: write-only
    Set set = nullptr;  // null: read-only
    // Writable only while the stream formats may change
    // (AUBase::StreamFormatWritable), as info reports; a set is still tried
    // and its setter refuses it then.
    bool writableWithFormats = false;
    bool notify = false;  // listeners hear each successful set

    static constexpr AUPropertyRow Of(AudioUnitPropertyID id, UInt32 scopes, UInt32 size) {
        AUPropertyRow row;
        row.id = id;
        row.scopes = scopes;
        row.size = size;
        return row;
    }
    // Each step returns a copy with one more field set.
    constexpr AUPropertyRow AnyElement() const { return AUWithField(*this, &AUPropertyRow::element, ElementRule::Any); }
    constexpr AUPropertyRow SizedBy(Size sizer) const { return AUWithField(*this, &AUPropertyRow::sizeOf, sizer); }
    constexpr AUPropertyRow AvailableWhen(Check check) const {
        return AUWithField(*this, &AUPropertyRow::available, check);
    }
    constexpr AUPropertyRow Reads(Get getter) const { return AUWithField(*this, &AUPropertyRow::get, getter); }
    // A getter that writes the host's buffer in place and judges the element itself.
    constexpr AUPropertyRow ReadsInPlace(Get getter) const {
        return AUWithField(Reads(getter), &AUPropertyRow::getterJudgesElement, true);
    }
    constexpr AUPropertyRow Writes(Set setter) const { return AUWithField(*this, &AUPropertyRow::set, setter); }
    constexpr AUPropertyRow WritableWithFormats() const {
        return AUWithField(*this, &AUPropertyRow::writableWithFormats, true);
    }
    constexpr AUPropertyRow Notifies() const { return AUWithField(*this, &AUPropertyRow::notify, true); }

    constexpr bool readable() const { return get != nullptr; }
    constexpr bool writable() const { return set != nullptr; }

    // The row of `id` in `rows`, or null.
    template <std::size_t N>
    static constexpr const AUPropertyRow* Find(const AUPropertyRow (&rows)[N], AudioUnitPropertyID id) {
        for (const AUPropertyRow& row : rows) {
            if (row.id == id) return &row;
        }
        return nullptr;
    }
    // What every table of rows must hold: distinct ids, at least one scope,
    // a size, at least one of get and set, notification only for what can
    // be set.
    template <std::size_t N>
    static constexpr bool WellFormed(const AUPropertyRow (&rows)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            const AUPropertyRow& row = rows[i];
            if (row.scopes == 0 || (row.scopes & ~kAnyScope) != 0) return false;
            if ((row.size == 0) == (row.sizeOf == nullptr)) return false;
            if (!row.readable() && !row.writable()) return false;
            if (row.notify && !row.writable()) return false;
            if (row.writableWithFormats && !row.writable()) return false;
            for (std::size_t j = 0; j < i; ++j) {
                if (rows[j].id == row.id) return false;
            }
        }
        return true;
    }
};
