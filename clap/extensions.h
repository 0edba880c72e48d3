#pragma once
// The extensions the instance offers, by id: audio ports, params, state,
// latency and tail. Null for any other id.

namespace mavrel::clap {

const void* findExtension(const char* id) noexcept;

}  // namespace mavrel::clap
