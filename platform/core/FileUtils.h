#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Where packaged resources are found: the resource directory ("iphoneHD") inside the resource
// root first, then the root itself.
class FileUtils {
  public:
    static FileUtils& getInstance();

    // A resource name must be relative, non-empty and free of ".." components (and of NUL
    // bytes); anything else could read outside the packaged resources.
    static bool isSafeResourceName(const std::string& name);

    void setResourceRoot(const std::string& root);
    const std::string& resourceRoot() const { return m_root; }
    void setResourceDirectory(const std::string& dir); // "iphoneHD"
    const std::string& resourceDirectory() const { return m_dir; }

    // Full path of a packaged resource, or nothing when it is in neither place. Names that
    // climb out of the root ("..") are refused.
    std::optional<std::string> fullPathForFilename(const std::string& name) const;
    bool isResourcePresent(const std::string& name) const {
        return fullPathForFilename(name).has_value();
    }
    // Bytes of a packaged resource, read whole.
    std::optional<std::vector<unsigned char>> readResource(const std::string& name) const;

  private:
    std::string m_root = ".";
    std::string m_dir = "iphoneHD";
};

} // namespace platform
