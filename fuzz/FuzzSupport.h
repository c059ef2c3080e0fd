#pragma once

// Small helpers shared by the harnesses: a scratch directory that lives as long as the process
// and a way to stop a finding loudly when a property (not just memory safety) breaks.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzzsupport {

// A private directory under /dev/shm when it exists (no disk writes per input), else /tmp.
inline const std::string& scratchDir() {
    // Never destroyed: the exit handler below still needs it after statics are gone.
    static const std::string& dir = *new std::string([] {
        std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = base + "/pb-fuzz-XXXXXX";
        char* made = mkdtemp(pattern.data());
        if (!made) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::string path = made;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchDir(), ignored);
        });
        return path;
    }());
    return dir;
}

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

} // namespace fuzzsupport
