/*
 * Turns a resource name into a path on disk and reads the file. Each lookup checks the name before
 * touching the file system, then tries the resource directory and after it the root. Failures come
 * back as an empty optional, so an empty vector means a file with no bytes.
 */
#include "platform/core/FileUtils.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace platform {

namespace {

bool isRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string joinPath(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (a.back() == '/') return a + b;
    return a + "/" + b;
}

} // namespace

FileUtils& FileUtils::getInstance() {
    static FileUtils instance;
    return instance;
}

bool FileUtils::isSafeResourceName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        // Whole components are compared: "a/../b" is refused at its second part, while "a..b" is a
        // single part and passes.
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

void FileUtils::setResourceRoot(const std::string& root) {
    m_root = root.empty() ? "." : root;
}

void FileUtils::setResourceDirectory(const std::string& dir) {
    m_dir = dir;
}

std::optional<std::string> FileUtils::fullPathForFilename(const std::string& name) const {
    if (!isSafeResourceName(name)) return std::nullopt;
    // An empty directory name skips this step and leaves only the root to search.
    if (!m_dir.empty()) {
        std::string inDir = joinPath(joinPath(m_root, m_dir), name);
        if (isRegularFile(inDir)) return inDir;
    }
    std::string inRoot = joinPath(m_root, name);
    if (isRegularFile(inRoot)) return inRoot;
    return std::nullopt;
}

std::optional<std::vector<unsigned char>> FileUtils::readResource(const std::string& name) const {
    std::optional<std::string> path = fullPathForFilename(name);
    if (!path) return std::nullopt;
    FILE* f = std::fopen(path->c_str(), "rb");
    if (!f) return std::nullopt;
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart, so a
    // half-read file is not returned as complete.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    return bytes;
}

} // namespace platform
