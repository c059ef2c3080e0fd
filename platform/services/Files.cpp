// The data directory's names, the same for every backend; where the files live is the
// backend's FileStorage.
#include "platform/services/Files.h"

#include "platform/services/DefaultServices.h"
#include "platform/services/Log.h"

#include <vector>

namespace platform {

Files::Files() : Files(makeDefaultFileStorage()) {}

Files::Files(std::unique_ptr<FileStorage> storage) : m_storage(std::move(storage)) {}

Files::~Files() = default;

Files& Files::getInstance() {
    static Files instance;
    return instance;
}

bool Files::setDataDir(const std::string& dir) {
    if (dir.empty() || !m_storage->prepareDataDir(dir)) return false;
    m_dataDir = dir;
    // Trailing slashes go because fullPath adds its own: "/tmp/game//" becomes "/tmp/game". The
    // size test keeps the root "/" from being emptied, since an empty m_dataDir means that none
    // was set.
    while (m_dataDir.size() > 1 && m_dataDir.back() == '/')
        m_dataDir.pop_back();
    return true;
}

// The default is looked up only while no directory is set, so a successful setDataDir made first
// avoids it.
const std::string& Files::dataDir() {
    // A failure to make it shows up as failed writes, each with its own log line.
    if (m_dataDir.empty()) m_dataDir = m_storage->defaultDataDir();
    return m_dataDir;
}

std::string Files::fullPath(const std::string& name) {
    if (!FileUtils::isSafeResourceName(name)) return std::string();
    return dataDir() + "/" + name;
}

std::string Files::resolve(const std::string& name) {
    // A NUL is refused because C file calls would stop there and use a different, shorter path.
    if (!name.empty() && name.front() == '/')
        return name.find('\0') == std::string::npos ? name : std::string();
    return fullPath(name);
}

bool Files::exists(const std::string& name) {
    const std::string path = resolve(name);
    return !path.empty() && m_storage->exists(*this, path);
}

std::optional<std::string> Files::readWhole(const std::string& path, size_t maxBytes) {
    // The path goes to the storage as it stands, without resolve, so a name relative to the data
    // directory needs fullPath first.
    Files& files = getInstance();
    return files.m_storage->readWhole(files, path, maxBytes);
}

bool Files::writeAtomic(const std::string& name, std::string_view bytes) {
    const std::string path = resolve(name);
    if (path.empty()) {
        logWarning("refused to write a file with an unsafe name");
        return false;
    }
    // m_failStep is not reset here: a step set for testing applies to later writes too, until it
    // is set to 0.
    return m_storage->writeAtomic(*this, path, bytes, m_failStep);
}

std::optional<std::string> Files::readResource(const std::string& name) {
    std::optional<std::vector<unsigned char>> bytes = FileUtils::getInstance().readResource(name);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

} // namespace platform
