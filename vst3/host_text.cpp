/*
 * Copies text between the plug-in's 8-bit strings and the host's fixed buffers: outgoing text is
 * cut to fit, incoming text is refused if it does not.
 */
#include "vst3/host_text.h"

namespace mavrel::vst3 {

void copyToUtf16(Steinberg::char16* target, std::size_t capacity, const char* text) {
    if (target == nullptr || capacity == 0) return;
    std::size_t i = 0;
    for (; text != nullptr && text[i] != '\0' && i + 1 < capacity; ++i) {
        // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9; a signed char would
        // extend it to 0xFFE9.
        target[i] = static_cast<Steinberg::char16>(static_cast<unsigned char>(text[i]));
    }
    target[i] = 0;
}

void copyToChar8(Steinberg::char8* target, std::size_t capacity, const char* text) {
    if (target == nullptr || capacity == 0) return;
    std::size_t i = 0;
    for (; text != nullptr && text[i] != '\0' && i + 1 < capacity; ++i) target[i] = text[i];
    for (; i < capacity; ++i) target[i] = '\0';
}

bool copyFromUtf16(char* target, std::size_t capacity, const Steinberg::char16* text, std::size_t limit) {
    if (target == nullptr || capacity == 0) return false;
    target[0] = '\0';
    if (text == nullptr) return false;
    std::size_t i = 0;
    for (; i < limit && text[i] != 0; ++i) {
        const auto c = static_cast<unsigned>(text[i]);
        // Tested before the write, so the last place stays free for the terminator.
        if (c > 0x7F || i + 1 >= capacity) {
            target[0] = '\0';
            return false;
        }
        target[i] = static_cast<char>(c);
    }
    target[i] = '\0';
    return true;
}

}  // namespace mavrel::vst3
