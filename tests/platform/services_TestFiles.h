#pragma once

// Small files made at test time: a temporary folder that cleans up after itself, and tiny
// but well-formed PNG and JPEG images of a chosen size.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testfiles {

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pbtest-XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        m_path = made ? made : "";
    }
    ~TempDir() {
        std::error_code ec;
        // A read-only folder left by a test must still go.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline uint32_t crc32(const std::string& bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

inline void put32(std::string& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<char>((v >> s) & 0xFF));
}

inline void pngChunk(std::string& out, const std::string& type, const std::string& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    out += type + data;
    put32(out, crc32(type + data));
}

// A w x h grey image, pixels stored uncompressed in one deflate block (rows are tiny).
inline std::string makePng(uint32_t w, uint32_t h) {
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    ihdr += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit greyscale
    pngChunk(out, "IHDR", ihdr);
    std::string raw;
    for (uint32_t y = 0; y < h; ++y)
        raw += std::string(1 + w, '\0');
    std::string z = "\x78\x01";
    z.push_back('\x01');
    const uint16_t len = static_cast<uint16_t>(raw.size());
    z.push_back(static_cast<char>(len & 0xFF));
    z.push_back(static_cast<char>(len >> 8));
    z.push_back(static_cast<char>(~len & 0xFF));
    z.push_back(static_cast<char>((~len >> 8) & 0xFF));
    z += raw;
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);
    pngChunk(out, "IDAT", z);
    pngChunk(out, "IEND", "");
    return out;
}

// Markers and segments of a baseline JPEG around a token scan; enough for header readers.
inline std::string makeJpeg(uint16_t w, uint16_t h, bool progressive = false) {
    std::string out = "\xFF\xD8";
    out += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    out += progressive ? "\xFF\xC2" : "\xFF\xC0";
    out += std::string("\x00\x0B\x08", 3);
    out.push_back(static_cast<char>(h >> 8));
    out.push_back(static_cast<char>(h & 0xFF));
    out.push_back(static_cast<char>(w >> 8));
    out.push_back(static_cast<char>(w & 0xFF));
    out += std::string("\x01\x01\x11\x00", 4);
    out += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    out += std::string("\x12\x34\xFF\x00\x56", 5);
    out += "\xFF\xD9";
    return out;
}

} // namespace testfiles
