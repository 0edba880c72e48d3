/*
 * Opens a plug-in module, picks its entry function and drives the record that the entry returns.
 * Most requests go through dispatch, while parameters and audio use the record's own function
 * pointers. Each path first checks that the record is still held, so calls after close do nothing
 * and answer zero or empty. The module's code must stay loaded until every instance has closed.
 */
#include "hosting/vst/vst_module.h"

namespace mavrel::hosting {

VstIntPtr VSTCALLBACK defaultHostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

std::unique_ptr<VstModule> VstModule::load(const std::string& path, std::string& error) {
    auto library = SharedLibrary::load(path, error);
    if (!library) return nullptr;
    return std::unique_ptr<VstModule>(new VstModule(std::move(library)));
}

VstModule::~VstModule() = default;

VstPluginEntryProc VstModule::findEntry(const char* name) const { return library_->function<VstPluginEntryProc>(name); }

VstPluginEntryProc VstModule::entry() const {
    VstPluginEntryProc entry = findEntry("VSTPluginMain");
    // The older name is tried only when the first is absent, so a module exporting both is entered
    // through VSTPluginMain.
    return entry != nullptr ? entry : findEntry("main");
}

std::unique_ptr<VstInstance> VstInstance::create(VstPluginEntryProc entry, audioMasterCallback host) {
    if (entry == nullptr) return nullptr;
    AEffect* effect = entry(host);
    if (effect == nullptr) return nullptr;
    // The magic number is checked before the dispatcher, which everything later depends on,
    // closing included. A record failing either test is dropped without effClose.
    if (effect->magic != kEffectMagic || effect->dispatcher == nullptr) return nullptr;
    return std::make_unique<VstInstance>(effect);
}

// Does nothing more if the owner has already called close, since that leaves no record behind.
VstInstance::~VstInstance() { close(); }

VstIntPtr VstInstance::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    if (effect_ == nullptr) return 0;
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

VstIntPtr VstInstance::close() {
    if (effect_ == nullptr) return 0;
    AEffect* effect = effect_;
    // Forgotten before the call, so a second close, or one made while the plug-in is still
    // closing, finds null and cannot send effClose twice.
    effect_ = nullptr;
    return effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

void VstInstance::setParameter(VstInt32 index, float value) {
    if (effect_ != nullptr) effect_->setParameter(effect_, index, value);
}

float VstInstance::getParameter(VstInt32 index) {
    return effect_ != nullptr ? effect_->getParameter(effect_, index) : 0.0f;
}

void VstInstance::processReplacing(float** inputs, float** outputs, VstInt32 frames) {
    // The flag is the plug-in's statement that it offers this call. Without it the outputs are
    // left untouched, so a caller should not expect them to be cleared.
    if (effect_ != nullptr && (effect_->flags & effFlagsCanReplacing) != 0) {
        effect_->processReplacing(effect_, inputs, outputs, frames);
    }
}

void VstInstance::processDoubleReplacing(double** inputs, double** outputs, VstInt32 frames) {
    if (effect_ != nullptr && (effect_->flags & effFlagsCanDoubleReplacing) != 0) {
        effect_->processDoubleReplacing(effect_, inputs, outputs, frames);
    }
}

std::vector<unsigned char> VstInstance::getChunk(bool isPreset) {
    void* data = nullptr;
    const VstIntPtr size = dispatch(effGetChunk, isPreset ? 1 : 0, 0, &data);
    if (size <= 0 || data == nullptr) return {};
    // The memory behind data belongs to the plug-in, so the bytes are copied before any further
    // call can change them.
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::vector<unsigned char>(bytes, bytes + size);
}

VstIntPtr VstInstance::setChunk(const void* data, VstInt32 size, bool isPreset) {
    return dispatch(effSetChunk, isPreset ? 1 : 0, size, const_cast<void*>(data));
}

// Buffers get generous room past the interface's limit: plug-ins that write
// too much are common, and the host must survive them.
std::string VstInstance::readText(VstInt32 opcode, VstInt32 index, std::size_t limit) {
    // A limit of 24 gives 280 zeroed bytes. An unanswered request therefore reads as an empty
    // string, and the zero put back in the last byte ends the text even if the plug-in filled the
    // buffer.
    std::vector<char> buffer(limit + 256, '\0');
    dispatch(opcode, index, 0, buffer.data());
    buffer.back() = '\0';
    return std::string(buffer.data());
}

std::string VstInstance::effectName() { return readText(effGetEffectName, 0, kVstMaxEffectNameLen); }
std::string VstInstance::vendorString() { return readText(effGetVendorString, 0, kVstMaxVendorStrLen); }
std::string VstInstance::productString() { return readText(effGetProductString, 0, kVstMaxProductStrLen); }
std::string VstInstance::programName() { return readText(effGetProgramName, 0, kVstMaxProgNameLen); }

std::string VstInstance::parameterName(VstInt32 index) { return readText(effGetParamName, index, kVstMaxParamStrLen); }

std::string VstInstance::parameterLabel(VstInt32 index) {
    return readText(effGetParamLabel, index, kVstMaxParamStrLen);
}

std::string VstInstance::parameterDisplay(VstInt32 index) {
    return readText(effGetParamDisplay, index, kVstMaxParamStrLen);
}

}  // namespace mavrel::hosting
