#pragma once
// A CLAP state stream over host bytes, as hosts may hand one to a plug-in: it
// moves at most `step` bytes per call and, after `failAfter` calls, answers -1.

#include <cstdint>
#include <cstring>
#include <vector>

#include "sdk/clap/abi.h"

namespace mavrel::test {

struct ClapStepStream {
    std::vector<unsigned char> bytes;  // read from, or written to
    std::size_t position = 0;
    std::size_t step = 1;
    int calls = 0;
    int failAfter = 1 << 30;

    clap_abi::InputStream input() { return {this, read}; }
    clap_abi::OutputStream output() { return {this, write}; }

    static std::int64_t CLAP_CALL read(const clap_abi::InputStream* s, void* out, std::uint64_t size) {
        auto* self = static_cast<ClapStepStream*>(s->ctx);
        if (self->calls++ >= self->failAfter) return -1;
        std::size_t n = self->bytes.size() - self->position;
        if (n > self->step) n = self->step;
        if (n > size) n = static_cast<std::size_t>(size);
        if (n > 0) std::memcpy(out, self->bytes.data() + self->position, n);
        self->position += n;
        return static_cast<std::int64_t>(n);
    }

    static std::int64_t CLAP_CALL write(const clap_abi::OutputStream* s, const void* in, std::uint64_t size) {
        auto* self = static_cast<ClapStepStream*>(s->ctx);
        if (self->calls++ >= self->failAfter) return -1;
        const std::size_t n = size < self->step ? static_cast<std::size_t>(size) : self->step;
        const auto* from = static_cast<const unsigned char*>(in);
        self->bytes.insert(self->bytes.end(), from, from + n);
        return static_cast<std::int64_t>(n);
    }
};

}  // namespace mavrel::test
