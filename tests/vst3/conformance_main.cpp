// The VST3 conformance host: loads a built bundle by path, as a host does,
// and checks it through its module entry, factory and interfaces only.
//
//   vst3_conformance [gtest options] BUNDLE.vst3

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "host_support.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s [gtest options] BUNDLE.vst3\n", argv[0]);
        return 2;
    }
    std::string error;
    auto module = conformance3::Vst3Module::load(argv[1], error);
    if (!module) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], error.c_str());
        return 2;
    }
    conformance3::setModule(std::move(module));
    const int result = RUN_ALL_TESTS();
    conformance3::setModule(nullptr);
    return result;
}
