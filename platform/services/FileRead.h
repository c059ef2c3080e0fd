#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// A file on disk read whole; nullopt when it cannot be opened or read, or holds more than
// maxBytes. What every backend's Files::readWhole does with a plain file.
std::optional<std::string> readFileWhole(const std::string& path, size_t maxBytes);

} // namespace platform
