#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

struct ImageSize {
    int width = 0;
    int height = 0;
};

// Reads an image's size in pixels from its PNG or JPEG headers without decoding pixels. The
// structure is checked (signatures, chunk and segment lengths, the PNG header's checksum, a
// complete chunk or segment chain up to the end marker), so a truncated or damaged file gives
// nothing; *why then says what was wrong, for the log line.
std::optional<ImageSize> readImageSize(const unsigned char* data, size_t size,
                                       std::string* why = nullptr);

// Largest width or height accepted; anything bigger is a damaged header, not a real texture.
constexpr int kMaxImageSide = 16384;

} // namespace platform
