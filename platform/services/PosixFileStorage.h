#pragma once

#include "platform/services/Files.h"

namespace platform {

// The data directory's files on a POSIX file system (the desktop's storage). Folders made
// here are the player's alone (0700); a write goes to a temporary file in the same folder,
// is synced and renamed over the old one, and the folder synced.
class PosixFileStorage : public FileStorage {
  public:
    std::string defaultDataDir() override;
    bool prepareDataDir(const std::string& dir) override;
    bool exists(Files& files, const std::string& path) override;
    std::optional<std::string> readWhole(Files& files, const std::string& path,
                                         size_t maxBytes) override;
    bool writeAtomic(Files& files, const std::string& path, std::string_view bytes,
                     int failStep) override;
};

} // namespace platform
