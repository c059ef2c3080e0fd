#pragma once

// Draws stand-ins for every image and sprite sheet of the asset manifest (resources/assets.json)
// into one temporary resource root, once per test binary: PNG headers of the manifest's pixel
// sizes and plists whose frames have the manifest's sizes. The headless platform needs no
// pixels, so the screens under test load exactly the names the shipped set has, and a name
// missing from the manifest shows up as an asset miss.

#include "platform/services/Json.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#ifndef PB_SOURCE_DIR
#define PB_SOURCE_DIR "."
#endif

namespace manifest_assets {

inline uint32_t crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline std::string be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

inline std::string chunk(const std::string& type, const std::string& data) {
    return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

// A PNG with the right header for its size; the pixel data is a token the headless platform
// never decodes.
inline std::string png(int width, int height) {
    const std::string ihdr = be32(width) + be32(height) + std::string("\x08\x06\x00\x00\x00", 5);
    const std::string idat("\x78\xda\x63\x60\x00\x00\x00\x02\x00\x01", 10);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) +
           chunk("IEND", "");
}

inline void write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

inline int pixels(const platform::JsonValue& entry, int index) {
    const platform::JsonValue* px = entry.member("px");
    if (!px || px->children().size() < 2) px = entry.member("size");
    return std::stoi(px->children().at(index)->text());
}

// One sheet: frames packed on shelves of a 2048-pixel-wide texture.
inline void writeSheet(const std::filesystem::path& dir, const platform::JsonValue& sheet) {
    std::string frames;
    int x = 0, y = 0, shelf = 0;
    const int width = 2048;
    for (const auto& frame : sheet.member("frames")->children()) {
        const int w = pixels(*frame, 0), h = pixels(*frame, 1);
        if (x + w > width) {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        const std::string size = "{" + std::to_string(w) + "," + std::to_string(h) + "}";
        frames += "<key>" + xmlEscaped(frame->member("name")->text()) +
                  "</key><dict><key>frame</key><string>{{" + std::to_string(x) + "," +
                  std::to_string(y) + "}," + size +
                  "}</string><key>offset</key><string>{0,0}</string><key>sourceSize</key><string>" +
                  size + "</string></dict>\n";
        x += w;
        shelf = std::max(shelf, h);
    }
    const std::string texture = sheet.member("texture")->text();
    write(dir / texture, png(width, std::max(1, y + shelf)));
    write(dir / sheet.member("name")->text(),
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
          "<key>frames</key><dict>\n" +
              frames +
              "</dict><key>metadata</key><dict><key>format</key><integer>2</integer>"
              "<key>textureFileName</key><string>" +
              xmlEscaped(texture) + "</string></dict></dict></plist>\n");
}

// The settings document of the shared test fixture with a description for every collection
// entry: "<stem>-ch" reads "<stem> 的說明", "<stem>-en" reads "About <stem>".
inline std::string settingsDocument() {
    std::string doc =
        readText(std::string(PB_SOURCE_DIR) + "/tests/startup/fixtures/resources/data.txt");
    std::string kept;
    size_t start = 0;
    while (start < doc.size()) {
        size_t end = doc.find('\n', start);
        if (end == std::string::npos) end = doc.size();
        std::string line = doc.substr(start, end - start);
        if (line.find("\"coffee-") == std::string::npos) kept += line + "\n";
        start = end + 1;
    }
    std::string texts;
    for (const char* stem :
         {"4eyes", "bear", "board", "cd", "cellphone", "coffee", "convex", "desk", "egg", "girl",
          "gorilla", "isir", "monster", "shield", "trophy", "truck"}) {
        texts += std::string("    \"") + stem + "-ch\": {\"value\": \"" + stem + " 的說明\"},\n";
        texts += std::string("    \"") + stem + "-en\": {\"value\": \"About " + stem + "\"},\n";
    }
    const std::string opening = "\"setting_drux\": {\n";
    const size_t at = kept.find(opening);
    if (at == std::string::npos) throw std::runtime_error("unexpected fixture settings document");
    kept.insert(at + opening.size(), texts);
    return kept;
}

// The root, drawn on first use and removed when the test binary exits.
inline const std::string& root() {
    struct Root {
        std::string path;
        Root() {
            char pattern[] = "/tmp/pb-manifest-XXXXXX";
            char* made = mkdtemp(pattern);
            if (!made) throw std::runtime_error("cannot make a temporary directory");
            path = made;
            const std::filesystem::path dir = std::filesystem::path(path) / "iphoneHD";
            std::string error;
            auto manifest = platform::Json::parse(
                readText(std::string(PB_SOURCE_DIR) + "/resources/assets.json"), &error);
            if (!manifest) throw std::runtime_error("asset manifest: " + error);
            for (const auto& image : manifest->member("images")->children())
                write(dir / image->member("name")->text(),
                      png(pixels(*image, 0), pixels(*image, 1)));
            for (const auto& sheet : manifest->member("sheets")->children())
                writeSheet(dir, *sheet);
            for (const auto& sound : manifest->member("sounds")->children())
                write(dir / sound->member("name")->text(), "sound");
            write(std::filesystem::path(path) / "data.txt", settingsDocument());
        }
        ~Root() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static Root made;
    return made.path;
}

} // namespace manifest_assets
