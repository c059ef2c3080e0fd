/*
 * Splits a raw query at "&" and "=" before decoding each part, so an escaped separator stays data;
 * one bad pair discards the whole result.
 */
#include "api/Query.h"

#include <charconv>

namespace pbserver {
namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
} // namespace

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        // Two characters must follow: for a final "%4", i + 2 equals the size, so it is refused
        // before reading past the end.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hexValue(text[i + 1]);
        int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

std::optional<Query> Query::parse(std::string_view query) {
    Query q;
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        size_t eq = pair.find('=');
        auto name = percentDecode(pair.substr(0, eq));
        // Only the first "=" splits: "a=b=c" gives "b=c", and a bare "a" gets an empty value.
        auto value =
            percentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (!name || !value) return std::nullopt;
        // Names are compared decoded, so "a=1&%61=2" is a repeat.
        if (!q.values_.emplace(std::move(*name), std::move(*value)).second) return std::nullopt;
    }
    return q;
}

// The pointer refers into the map, so it must not outlive this Query; null means absent, not
// empty.
const std::string* Query::get(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? nullptr : &it->second;
}

} // namespace pbserver
