// The test runner, and the child processes the crash tests start and kill.

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--reliability-child") == 0) {
        auto& modes = reliability::childModes();
        auto it = modes.find(argv[2]);
        if (it == modes.end()) {
            std::fprintf(stderr, "unknown child mode %s\n", argv[2]);
            return 2;
        }
        return it->second(std::vector<std::string>(argv + 3, argv + argc));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
