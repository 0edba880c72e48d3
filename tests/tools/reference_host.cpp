#include "reference_host.h"

#include <algorithm>
#include <cstdlib>

#include "hosting/vst/vst_module.h"

namespace mavrel::test {
namespace {

template <typename T>
bool run(const std::string& path, unsigned seed, double rate, float freq, int block, std::vector<T>& left,
         std::vector<T>& right, std::string& error) {
    auto module = hosting::VstModule::load(path, error);
    if (!module) return false;
    std::srand(seed);
    auto plugin = hosting::VstInstance::create(module->entry());
    if (!plugin) {
        error = "no instance from " + path;
        return false;
    }
    plugin->open();
    plugin->setSampleRate(static_cast<float>(rate));
    plugin->setBlockSize(block);
    plugin->resume();
    plugin->setParameter(0, freq);
    std::vector<T> outL(left.size()), outR(right.size());
    for (std::size_t pos = 0; pos < left.size(); pos += static_cast<std::size_t>(block)) {
        const int frames = static_cast<int>(std::min<std::size_t>(block, left.size() - pos));
        T* in[2] = {left.data() + pos, right.data() + pos};
        T* out[2] = {outL.data() + pos, outR.data() + pos};
        if constexpr (std::is_same_v<T, float>) {
            plugin->processReplacing(in, out, frames);
        } else {
            plugin->processDoubleReplacing(in, out, frames);
        }
    }
    plugin->suspend();
    plugin.reset();
    left = std::move(outL);
    right = std::move(outR);
    return true;
}

}  // namespace

bool vstReference(const std::string& path, unsigned seed, double rate, float freq, int block,
                  std::vector<float>& left, std::vector<float>& right, std::string& error) {
    return run(path, seed, rate, freq, block, left, right, error);
}

bool vstReference(const std::string& path, unsigned seed, double rate, float freq, int block,
                  std::vector<double>& left, std::vector<double>& right, std::string& error) {
    return run(path, seed, rate, freq, block, left, right, error);
}

}  // namespace mavrel::test
