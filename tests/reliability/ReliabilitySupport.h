#pragma once

// Small shared pieces of the reliability tests: scratch directories, the scale knob of the
// long runs, and the figures the runs print for the closing notes.

#include "startup/Constants.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace reliability {

class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pb-reliability-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        // A test may have made parts read-only; give them back before removing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Counts of kills, clients and rounds times PB_RELIABILITY_SCALE (default 1): the long runs in
// docs/reliability.md set it to 10 or more.
inline int scaled(int n) {
    const char* s = std::getenv("PB_RELIABILITY_SCALE");
    int factor = s ? std::atoi(s) : 1;
    return n * (factor > 0 ? factor : 1);
}

// A figure worth quoting (kills survived, connections held): in the XML report and the log.
inline void figure(const std::string& name, const std::string& value) {
    ::testing::Test::RecordProperty(name, value);
    std::printf("[figure] %s: %s\n", name.c_str(), value.c_str());
    std::fflush(stdout);
}

inline const std::vector<const char*>& requiredSettingKeys() {
    return Constants::requiredNumberKeys();
}

} // namespace reliability
