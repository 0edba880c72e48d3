/*
 * Builds one constant descriptor from the identity constants and returns a reference to it, so
 * callers share a single record that is never copied or freed.
 */
#include "clap/descriptor.h"

#include "core/identity.h"

namespace mavrel::clap {
namespace {

// The closing null ends the list, since no count accompanies it.
constexpr const char* kFeatures[] = {"audio-effect", "filter", "stereo", nullptr};

constexpr clap_abi::PluginDescriptor kDescriptor = {
    clap_abi::kVersion,
    identity::kClapId,
    identity::kEffectName,
    identity::kVendor,
    identity::kUrl,
    "",  // manual
    "",  // support
    identity::kVersionString,
    identity::kDescription,
    kFeatures,
};

}  // namespace

const clap_abi::PluginDescriptor& descriptor() noexcept { return kDescriptor; }

}  // namespace mavrel::clap
