#pragma once
// The engine's Settings of the two-parameter build: the effect's "Freq" and
// a second parameter, "Mix", which the kernel leaves unread.

namespace mavrel {

struct Settings {
    float freq;  // "Freq"
    float mix;   // "Mix"
};

}  // namespace mavrel
