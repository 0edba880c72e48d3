// The conformance host: loads a built VST 2.4 module by path, as a host does,
// and checks it through its entry, record and dispatcher only.
//
//   vst_conformance [gtest options] MODULE [--digest=FILE]
//
// With --digest, the cross-target test writes the digest of its fixed
// scenario to FILE, for comparison with the other targets' runs.

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "host_support.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    std::string modulePath;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strncmp(arg, "--digest=", 9) == 0) {
            conformance::setDigestPath(arg + 9);
        } else {
            modulePath = arg;
        }
    }
    if (modulePath.empty()) {
        std::fprintf(stderr, "usage: %s [gtest options] MODULE [--digest=FILE]\n", argv[0]);
        return 2;
    }
    std::string error;
    auto module = conformance::VstModule::load(modulePath, error);
    if (!module) {
        std::fprintf(stderr, "cannot load %s: %s\n", modulePath.c_str(), error.c_str());
        return 2;
    }
    conformance::setModule(std::move(module));
    const int result = RUN_ALL_TESTS();
    conformance::setModule(nullptr);
    return result;
}
