#pragma once

#include "platform/services/Files.h"

namespace platform {

// The data directory in the browser: files under it live in the page's local storage, one
// item a file ("pb.file:<path>"), so one write replaces a file whole (nothing torn after a
// crash). Other absolute paths are the packaged resources the loader serves.
class LocalStorageFileStorage : public FileStorage {
  public:
    std::string defaultDataDir() override { return "/data"; }
    bool prepareDataDir(const std::string& dir) override;
    bool exists(Files& files, const std::string& path) override;
    std::optional<std::string> readWhole(Files& files, const std::string& path,
                                         size_t maxBytes) override;
    bool writeAtomic(Files& files, const std::string& path, std::string_view bytes,
                     int failStep) override;
};

} // namespace platform
