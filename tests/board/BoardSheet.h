/*
 * Creating a BoardSheet writes two PNG pictures and a property list naming the tile frames, and
 * destroying it deletes them. The pictures are assembled byte by byte: writePng builds the pixel
 * rows, wraps them in an uncompressed zlib stream and passes that to chunk, which adds lengths and
 * checksums through put32 and crc32. No image library or stored asset is needed. Users load the
 * files through root, so the object must live as long as anything still reads from there.
 */
#pragma once

// A throw-away tile sheet for tests and benchmarks, written to a fresh temporary directory.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace boardtest {

// The tile sheet "newPuzzle.plist" with every frame the board names, all square frames of
// `framePixels` over one texture, plus the no-moves picture; written to a fresh directory.
class BoardSheet {
  public:
    explicit BoardSheet(int framePixels = 70) {
        namespace fs = std::filesystem;
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/board_sheet_XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        writePng(root + "/newPuzzle.png", framePixels, framePixels);
        // An output stream does not create folders, so this must come before the picture is
        // written.
        fs::create_directories(root + "/20131007_graphic/05_pause");
        writePng(root + "/20131007_graphic/05_pause/nomoremove_cn.png", 40, 20);

        std::ostringstream plist;
        plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              << "<key>frames</key><dict>";
        // All frames share this rectangle, the whole texture: for 70 it is {{0,0},{70,70}}. Tiles
        // therefore differ in name, not in picture.
        const std::string rect =
            "{{0,0},{" + std::to_string(framePixels) + "," + std::to_string(framePixels) + "}}";
        const std::string size =
            "{" + std::to_string(framePixels) + "," + std::to_string(framePixels) + "}";
        auto frame = [&](const std::string& name) {
            plist << "<key>" << name << "</key><dict><key>frame</key><string>" << rect
                  << "</string><key>offset</key><string>{0,0}</string><key>rotated</key><false/>"
                  << "<key>sourceSize</key><string>" << size << "</string></dict>";
        };
        // Five frames per type, 30 in all, such as puzzle3.png, puzzle3_hints.png and
        // puzzle3_4combo.png.
        for (int t = 1; t <= 6; ++t) {
            frame("puzzle" + std::to_string(t) + ".png");
            frame("puzzle" + std::to_string(t) + "_hints.png");
            for (int level = 3; level <= 5; ++level)
                frame("puzzle" + std::to_string(t) + "_" + std::to_string(level) + "combo.png");
        }
        plist << "</dict><key>metadata</key><dict><key>format</key><integer>2</integer>"
              << "<key>textureFileName</key><string>newPuzzle.png</string><key>size</key><string>"
              << size << "</string></dict></dict></plist>\n";
        std::ofstream(root + "/newPuzzle.plist") << plist.str();
    }
    ~BoardSheet() {
        // The overload with an error code does not throw on a failed deletion, which would
        // otherwise end the program from a destructor.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // A copy would share the directory, and the first of the two destroyed would delete it under
    // the other.
    BoardSheet(const BoardSheet&) = delete;
    BoardSheet& operator=(const BoardSheet&) = delete;

    std::string root;

  private:
    // Bitwise CRC-32 as PNG requires, in its reflected form, over the bytes from index `from` to
    // the end.
    static uint32_t crc32(const std::vector<unsigned char>& d, size_t from) {
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = from; i < d.size(); ++i) {
            c ^= d[i];
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xFFFFFFFFu;
    }
    // Most significant byte first, the order PNG uses: 70 becomes 00 00 00 46 in hex.
    static void put32(std::vector<unsigned char>& d, uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            d.push_back(static_cast<unsigned char>(v >> s));
    }
    static void chunk(std::vector<unsigned char>& out, const char* type,
                      const std::vector<unsigned char>& data) {
        // The length counts the data alone, while the checksum covers the type and the data. An
        // empty IEND thus has length 0 but still a checksum over its four letters.
        put32(out, static_cast<uint32_t>(data.size()));
        std::vector<unsigned char> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        put32(out, crc32(body, 0));
    }
    // A real (uncompressed) RGBA PNG of opaque white pixels.
    static void writePng(const std::string& path, int w, int h) {
        std::vector<unsigned char> raw;
        for (int y = 0; y < h; ++y) {
            // Each row starts with a filter byte, 0 for none. A 70-pixel row takes 1 + 280 = 281
            // bytes.
            raw.push_back(0);
            raw.insert(raw.end(), static_cast<size_t>(w) * 4, 0xFF);
        }
        std::vector<unsigned char> z = {0x78, 0x01};
        // A stored block holds at most 65535 bytes. A 70-pixel square has 19670 and fits in one;
        // larger pictures are split, and only the last block carries the final flag.
        for (size_t pos = 0; pos < raw.size() || pos == 0;) {
            const size_t len = std::min<size_t>(65535, raw.size() - pos);
            const bool last = pos + len == raw.size();
            z.push_back(last ? 1 : 0);
            // Length and its complement go low byte first, unlike the numbers written by put32.
            z.push_back(static_cast<unsigned char>(len));
            z.push_back(static_cast<unsigned char>(len >> 8));
            z.push_back(static_cast<unsigned char>(~len));
            z.push_back(static_cast<unsigned char>(~len >> 8));
            z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + len);
            pos += len;
            if (last) break;
        }
        // Adler-32 of the uncompressed rows, which closes the zlib stream; block headers are not
        // part of it.
        uint32_t a = 1, b = 0;
        for (unsigned char c : raw) {
            a = (a + c) % 65521;
            b = (b + a) % 65521;
        }
        put32(z, (b << 16) | a);

        std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        std::vector<unsigned char> ihdr;
        put32(ihdr, static_cast<uint32_t>(w));
        put32(ihdr, static_cast<uint32_t>(h));
        // Eight bits per channel, colour type 6 (RGBA), then default compression and filtering and
        // no interlacing.
        ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
        chunk(png, "IHDR", ihdr);
        chunk(png, "IDAT", z);
        chunk(png, "IEND", {});
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()),
                   static_cast<std::streamsize>(png.size()));
    }
};

} // namespace boardtest
