/*
 * Serves a host's parameter, text and chunk requests from one set of values and one program name.
 * Parameter values go straight to and from values_ without hostLock_, which guards only
 * programName_. Every text leaves through boundedCopy, so a host's buffer must have room for the
 * limit plus one byte.
 */
#include "vst/parameter_model.h"

#include <mutex>

#include "core/display_text.h"
#include "core/parameters.h"
#include "vst/bounded_copy.h"

namespace mavrel::vst {

ParameterModel::ParameterModel() : programName_{} {
    boundedCopy(programName_, "Default", kProgramNameLimit);
}

void ParameterModel::setParameter(std::int32_t index, float value) { values_.set(index, value); }

float ParameterModel::getParameter(std::int32_t index) const { return values_.get(index); }

void ParameterModel::getParameterName(std::int32_t index, char* text) const {
    const ParameterInfo* row = findParameter(index);
    // A null row leaves the host's buffer as it was, not emptied.
    if (row != nullptr && text != nullptr) boundedCopy(text, row->name, kParameterTextLimit);
}

void ParameterModel::getParameterLabel(std::int32_t index, char* text) const {
    const ParameterInfo* row = findParameter(index);
    if (row != nullptr && text != nullptr) boundedCopy(text, row->label, kParameterTextLimit);
}

void ParameterModel::getParameterDisplay(std::int32_t index, char* text) const {
    if (findParameter(index) == nullptr || text == nullptr) return;
    const DisplayText shown = displayText(values_.get(index));
    boundedCopy(text, shown.data(), kParameterTextLimit);
}

void ParameterModel::setProgramName(const char* name) {
    if (name == nullptr) return;
    // Held for the whole copy, so getProgramName on another host thread cannot read a half-written
    // name.
    const std::lock_guard<HostThreadLock> hold(hostLock_);
    boundedCopy(programName_, name, kProgramNameLimit);
}

void ParameterModel::getProgramName(char* name) const {
    if (name == nullptr) return;
    const std::lock_guard<HostThreadLock> hold(hostLock_);
    boundedCopy(name, programName_, kProgramNameLimit);
}

std::int32_t ParameterModel::getChunk(void** data) {
    if (data == nullptr) return 0;
    // A later call from the same thread overwrites the bytes this one returned.
    Chunk* block = chunkBlocks_.handOut(encodeChunk(values_.settings()));
    if (block == nullptr) return 0;
    *data = block->data();
    return static_cast<std::int32_t>(block->size());
}

std::int32_t ParameterModel::setChunk(const void* data, std::int32_t byteSize) {
    // Data that does not decode changes no value, and the result is 0 either way.
    if (const std::optional<Settings> restored = decodeChunk(data, byteSize)) {
        values_.assign(*restored);
    }
    return 0;
}

}  // namespace mavrel::vst
