// The module's one export, lv2_descriptor, and the C callbacks of the
// descriptor it hands out, each forwarding to the instance.

#include <lv2/core/lv2.h>

#include <new>

#include "core/identity.h"
#include "core/sample_rate.h"
#include "lv2/plugin.h"

namespace {

using mavrel::lv2::Mavrel;

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const*) {
    // An instance has its rate for life: one the core refuses makes none.
    if (!mavrel::isAcceptedSampleRate(sampleRate)) return nullptr;
    // No exception leaves for the host: a failed allocation is a null handle,
    // which the host reports as a plug-in that could not be made.
    try {
        return new Mavrel(sampleRate);
    } catch (...) {
        return nullptr;
    }
}

void connectPort(LV2_Handle instance, uint32_t port, void* data) {
    if (instance != nullptr) static_cast<Mavrel*>(instance)->connectPort(port, data);
}

void activate(LV2_Handle) {}

void run(LV2_Handle instance, uint32_t frames) {
    if (instance != nullptr) static_cast<Mavrel*>(instance)->run(frames);
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle instance) { delete static_cast<Mavrel*>(instance); }

const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {
    mavrel::identity::kLv2Uri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) { return index == 0 ? &kDescriptor : nullptr; }
