#include "platform/services/PosixFileStorage.h"

#include "platform/services/FileRead.h"
#include "platform/services/Log.h"

#include "pbcommon/DataFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Every folder made here is the player's alone (0700): the data directory holds the save store
// with the e-mail and the digest that signs in. Folders that exist already keep their mode.
bool makeDirs(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    std::vector<fs::path> missing;
    for (fs::path p = fs::path(dir).lexically_normal(); !p.empty() && !fs::exists(p, ec);
         p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (it->filename().empty()) continue; // a trailing separator names the same folder
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            logError("cannot create data directory " + dir + ": " + std::strerror(errno));
            return false;
        }
    }
    if (!fs::is_directory(dir, ec)) {
        logError("cannot create data directory " + dir + ": not a folder");
        return false;
    }
    return true;
}

bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// A write killed between creating its temporary file and the rename leaves that file behind.
// Nothing is lost, but they would pile up, so a successful write of the same file sweeps them
// (the game writes from one thread, so no other write of it is under way).
void removeStaleTemporaries(const std::string& dir, const std::string& fileName) {
    const std::string prefix = fileName + ".tmp-";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
            std::error_code ignored;
            std::filesystem::remove(entry.path(), ignored);
        }
    }
}

} // namespace

std::string PosixFileStorage::defaultDataDir() {
    std::string dir = pbcommon::defaultDataFolder();
    makeDirs(dir); // a failure shows up as failed writes, each with its own log line
    return dir;
}

bool PosixFileStorage::prepareDataDir(const std::string& dir) {
    return makeDirs(dir);
}

bool PosixFileStorage::exists(Files&, const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> PosixFileStorage::readWhole(Files&, const std::string& path,
                                                       size_t maxBytes) {
    return readFileWhole(path, maxBytes);
}

bool PosixFileStorage::writeAtomic(Files&, const std::string& path, std::string_view bytes,
                                   int failStep) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    std::string temp = path + ".tmp-XXXXXX";

    int step = 0;
    auto injected = [&] {
        if (++step != failStep) return false;
        errno = EIO;
        return true;
    };
    auto failed = [&](const char* what, int fd) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        if (step > 1) ::unlink(temp.c_str());
        logError(std::string("cannot write ") + path + ": " + what + " failed (" +
                 std::strerror(err) + ")");
        return false;
    };

    int fd = injected() ? -1 : ::mkstemp(temp.data());
    if (fd < 0) return failed("creating the temporary file", -1);
    if (injected() || !writeAll(fd, bytes)) return failed("writing", fd);
    if (injected() || ::fsync(fd) != 0) return failed("syncing", fd);
    if (injected()) {
        ::close(fd);
        return failed("closing", -1);
    }
    if (::close(fd) != 0) return failed("closing", -1);
    if (injected() || ::rename(temp.c_str(), path.c_str()) != 0) return failed("renaming", -1);
    // The rename is durable only once the folder's entry is on disk too.
    const int dfd = injected() ? -1 : ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd < 0 || (::fsync(dfd) != 0 && errno != EINVAL)) { // EINVAL: folder sync unsupported
        const int err = errno;
        if (dfd >= 0) ::close(dfd);
        // The new content is in place; only its durability is in doubt, so report the failure
        // without removing anything.
        logWarning("cannot sync folder of " + path + " (" + std::strerror(err) + ")");
        return false;
    }
    ::close(dfd);
    removeStaleTemporaries(dir, path.substr(slash + 1));
    return true;
}

} // namespace platform
