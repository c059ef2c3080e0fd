#include "api/SettingsDocument.h"

#include "core/Digest.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <fstream>
#include <sstream>

namespace pbserver {

bool SettingsDocument::validate(const std::string& text, std::string& error) {
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseValidateEncodingFlag>(text.c_str(), text.size());
    if (doc.HasParseError()) {
        error = std::string("not valid JSON: ") + rapidjson::GetParseError_En(doc.GetParseError()) +
                " at byte " + std::to_string(doc.GetErrorOffset());
        return false;
    }
    if (!doc.IsObject()) {
        error = "the top level is not an object";
        return false;
    }
    auto it = doc.FindMember("setting_drux");
    if (it == doc.MemberEnd() || !it->value.IsObject()) {
        error = "\"setting_drux\" is missing or not an object";
        return false;
    }
    return true;
}

std::optional<SettingsDocument> SettingsDocument::load(const std::string& path,
                                                       std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string body = text.str();
    if (!validate(body, error)) {
        error = path + ": " + error;
        return std::nullopt;
    }
    SettingsDocument doc;
    // Appended in turn: a literal + a temporary string inserts at the front, which GCC 12
    // misreads in optimised builds as an overlapping copy.
    doc.etag_ = "\"";
    doc.etag_ += sha1Hex(body).substr(0, 20);
    doc.etag_ += '"';
    // The same headers the general path writes for this document.
    auto head = [&](bool keepAlive) {
        return "HTTP/1.1 200 OK\r\nServer: puzzle-battle-server\r\n"
               "Content-Type: application/json; charset=utf-8\r\nETag: " +
               doc.etag_ + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
               (keepAlive ? "" : "Connection: close\r\n") + "\r\n";
    };
    doc.prepared_ = std::make_shared<const std::array<std::string, 4>>(
        std::array<std::string, 4>{head(true) + body, head(true), head(false) + body, head(false)});
    doc.body_ = std::make_shared<const std::string>(std::move(body));
    return doc;
}

} // namespace pbserver
