#pragma once

#include "platform/core/FileUtils.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Files;

// Where the data directory's files live: PosixFileStorage on the desktop (real files, written
// atomically), LocalStorageFileStorage in the browser (one local-storage item a file). Paths
// reach it resolved (absolute, checked).
class FileStorage {
  public:
    virtual ~FileStorage() = default;
    // The data directory used when none was set, made ready for use.
    virtual std::string defaultDataDir() = 0;
    // Makes `dir` usable as the data directory; false, with a log line, when it cannot be.
    virtual bool prepareDataDir(const std::string& dir) = 0;
    virtual bool exists(Files& files, const std::string& path) = 0;
    virtual std::optional<std::string> readWhole(Files& files, const std::string& path,
                                                 size_t maxBytes) = 0;
    // Replaces the file whole (see Files::writeAtomic); failStep as failWriteStepForTesting.
    [[nodiscard]] virtual bool writeAtomic(Files& files, const std::string& path,
                                           std::string_view bytes, int failStep) = 0;
};

// The app's private storage directory (settings copy, save store) and the packaged resources.
// A name is either relative to the data directory (no ".." components) or an absolute path
// used as it stands (e.g. one made with fullPath).
class Files {
  public:
    // The backend's storage (see DefaultServices.h), or the one given.
    Files();
    explicit Files(std::unique_ptr<FileStorage> storage);
    ~Files();
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;

    static Files& getInstance();

    // Makes `dir` (and its parents) the data directory. False, with a log line, when it cannot
    // be created; the old directory then stays in use.
    bool setDataDir(const std::string& dir);
    // The data directory; by default the game's data folder (pbcommon/DataFolder.h:
    // $XDG_DATA_HOME/puzzle-battle when absolute, or ~/.local/share/...), created on first use.
    const std::string& dataDir();
    // Path of a file in the data directory; empty for a refused name.
    std::string fullPath(const std::string& name);
    bool exists(const std::string& name);

    // A file's bytes read whole, or nothing (missing, unreadable, larger than maxBytes).
    static std::optional<std::string> readWhole(const std::string& path,
                                                size_t maxBytes = 64 * 1024 * 1024);
    // Replaces the file so that either the old or the new content is there after a crash:
    // temp file in the same folder, write all, fsync, rename, fsync the folder. On failure the
    // old file is untouched, the temp file removed and a line logged.
    [[nodiscard]] bool writeAtomic(const std::string& name, std::string_view bytes);
    // A packaged resource read whole (see FileUtils).
    static std::optional<std::string> readResource(const std::string& name);

    // Test hook: makes the n-th step (1-based) of the next writeAtomic calls fail as if the
    // disk had; 0 turns it off. Steps: create temp, write, fsync, close, rename, fsync folder.
    void failWriteStepForTesting(int step) { m_failStep = step; }

  private:
    std::string resolve(const std::string& name);

    std::unique_ptr<FileStorage> m_storage;
    std::string m_dataDir;
    int m_failStep = 0;
};

} // namespace platform
