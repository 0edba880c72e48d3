#pragma once
// The one plug-in this module offers, described from the product's identity.

#include "sdk/clap/abi.h"

namespace mavrel::clap {

const clap_abi::PluginDescriptor& descriptor() noexcept;

}  // namespace mavrel::clap
