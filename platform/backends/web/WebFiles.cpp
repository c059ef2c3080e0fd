// The private storage directory in the browser: files under the data directory live in the
// page's local storage, one item a file, so one write replaces a file whole (nothing torn
// after a crash). Other absolute paths are the packaged resources the loader serves.
#include "platform/services/Files.h"

#include "platform/services/FileRead.h"

#include "platform/backends/web/WebImports.h"
#include "platform/services/Log.h"

#include <cstdio>

namespace platform {

namespace {

constexpr const char* kDefaultDataDir = "/data";

std::string storageKey(const std::string& path) {
    return "pb.file:" + path;
}

} // namespace

Files& Files::getInstance() {
    static Files instance;
    return instance;
}

// A relative or empty directory is refused and the previous one stays. Trailing slashes go, so
// "/save//" becomes "/save" and the prefix tests below can add exactly one slash. The size check
// stops "/" from shrinking to an empty string, which dataDir() reads as unset.
bool Files::setDataDir(const std::string& dir) {
    if (dir.empty() || dir.front() != '/') return false;
    m_dataDir = dir;
    while (m_dataDir.size() > 1 && m_dataDir.back() == '/')
        m_dataDir.pop_back();
    return true;
}

const std::string& Files::dataDir() {
    if (m_dataDir.empty()) m_dataDir = kDefaultDataDir;
    return m_dataDir;
}

std::string Files::fullPath(const std::string& name) {
    if (!FileUtils::isSafeResourceName(name)) return std::string();
    return dataDir() + "/" + name;
}

// An empty result means refused: an absolute path passes as it stands unless it holds a NUL byte,
// and a relative name must pass fullPath()'s check.
std::string Files::resolve(const std::string& name) {
    if (!name.empty() && name.front() == '/')
        return name.find('\0') == std::string::npos ? name : std::string();
    return fullPath(name);
}

bool Files::exists(const std::string& name) {
    const std::string path = resolve(name);
    if (path.empty()) return false;
    // The slash is part of the prefix, so with "/data" a path like "/database/x" is not taken for
    // a stored file.
    if (path.rfind(dataDir() + "/", 0) == 0) {
        const std::string key = storageKey(path);
        // Only the length is needed here: -1 means no item, while an empty file gives 0 and
        // exists.
        return pb_storage_get(key.data(), key.size()) >= 0;
    }
    // Resources are looked up without the leading slash: "/img/a.png" is asked for as "img/a.png".
    return FileUtils::getInstance().fullPathForFilename(path.substr(1)).has_value();
}

std::optional<std::string> Files::readWhole(const std::string& path, size_t maxBytes) {
    Files& files = getInstance();
    if (path.rfind(files.dataDir() + "/", 0) == 0) {
        const std::string key = storageKey(path);
        std::optional<std::string> text = web::takeString(pb_storage_get(key.data(), key.size()));
        // A file over the limit gives the same answer as a missing one.
        if (text && text->size() > maxBytes) return std::nullopt;
        return text;
    }
    return readFileWhole(path, maxBytes);
}

bool Files::writeAtomic(const std::string& name, std::string_view bytes) {
    const std::string path = resolve(name);
    if (path.empty() || path.rfind(dataDir() + "/", 0) != 0) {
        logWarning("refused to write a file with an unsafe name");
        return false;
    }
    // Any positive step fails the write before storage is touched, so the old contents stay
    // readable.
    if (m_failStep > 0) {
        logError("cannot write " + path + ": writing failed (injected)");
        return false;
    }
    const std::string key = storageKey(path);
    if (!pb_storage_set(key.data(), key.size(), bytes.data(), bytes.size())) {
        logError("cannot write " + path + ": the browser's storage refused it");
        return false;
    }
    return true;
}

// Writes here go straight to one storage item and leave no temporaries to clear.
void Files::removeStaleTemporaries(const std::string&, const std::string&) {}

std::optional<std::string> Files::readResource(const std::string& name) {
    std::optional<std::vector<unsigned char>> bytes = FileUtils::getInstance().readResource(name);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

} // namespace platform
