#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pbserver {

// Strict decimal integer: optional "-", digits only, fits in int64.
inline std::optional<int64_t> parseInt64(std::string_view text) {
    if (text.empty() || text == "-") return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace pbserver
