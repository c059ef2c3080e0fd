/*
 * Reads a file in chunks of up to 64 KiB and gives up once a chunk would pass the limit; exactly
 * maxBytes is still accepted.
 */
#include "platform/services/FileRead.h"

#include <cstdio>

namespace platform {

std::optional<std::string> readFileWhole(const std::string& path, size_t maxBytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string out;
    char buf[65536];
    size_t n;
    bool tooBig = false;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (out.size() + n > maxBytes) {
            tooBig = true;
            break;
        }
        out.append(buf, n);
    }
    // fread returns 0 both at the end and on an error; ferror tells them apart.
    const bool failed = std::ferror(f) != 0 || tooBig;
    std::fclose(f);
    if (failed) return std::nullopt;
    return out;
}

} // namespace platform
