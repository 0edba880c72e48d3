// The CLAP conformance host: loads a built .clap file by path, as a host does,
// and checks it through its entry, factory, records and extensions only.
//
//   clap_conformance [gtest options] MODULE

#include <cstdio>

#include <gtest/gtest.h>

#include "support.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s [gtest options] MODULE\n", argv[0]);
        return 2;
    }
    clap_conformance::setModulePath(argv[1]);
    return RUN_ALL_TESTS();
}
