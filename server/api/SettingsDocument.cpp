#include "api/SettingsDocument.h"

#include "core/Digest.h"

#include "pbcommon/SettingsLimits.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <fstream>
#include <sstream>

namespace pbserver {
namespace {

// Numbers keep their literal text ("1.50" stays "1.50"), as the game's own reader keeps it.
constexpr unsigned kParseFlags =
    rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;

// The text of a setting's value as the game sees it; nullopt when the document gives none
// (no such key, no "value", or an empty one). Booleans and null read as their words.
std::optional<std::string> valueText(const rapidjson::Value& settings, std::string_view key) {
    auto it = settings.FindMember(
        rapidjson::Value(key.data(), static_cast<rapidjson::SizeType>(key.size())));
    if (it == settings.MemberEnd() || !it->value.IsObject()) return std::nullopt;
    auto v = it->value.FindMember("value");
    if (v == it->value.MemberEnd()) return std::nullopt;
    std::string text;
    if (v->value.IsString())
        text.assign(v->value.GetString(), v->value.GetStringLength());
    else if (v->value.IsBool())
        text = v->value.GetBool() ? "true" : "false";
    else if (v->value.IsNull())
        text = "null";
    else
        return std::nullopt; // an object or array holds no text
    if (text.empty()) return std::nullopt;
    return text;
}

// A value's text for a log line: at most 40 bytes, quoted.
std::string shown(const std::string& text) {
    std::string out = "\"";
    out.append(text, 0, 40);
    if (text.size() > 40) out += "...";
    out += '"';
    return out;
}

} // namespace

SettingsDocument::Numbers SettingsDocument::numbersOf(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse<kParseFlags>(text.c_str(), text.size());
    static const rapidjson::Value empty(rapidjson::kObjectType);
    const rapidjson::Value* settings = &empty;
    if (!doc.HasParseError() && doc.IsObject()) {
        auto it = doc.FindMember("setting_drux");
        if (it != doc.MemberEnd() && it->value.IsObject()) settings = &it->value;
    }
    Numbers numbers;
    for (const pbcommon::NumberSetting& setting : pbcommon::kNumberSettings) {
        std::optional<std::string> given = valueText(*settings, setting.key);
        int value = 0;
        if (given)
            value = pbcommon::readSettingNumber(*given);
        else if (setting.rule)
            value = setting.packaged;
        if (!pbcommon::withinLimits(setting, value)) value = setting.packaged;
        numbers.emplace(std::string(setting.key), value);
    }
    return numbers;
}

bool SettingsDocument::validate(const std::string& text, std::string& error) {
    rapidjson::Document doc;
    doc.Parse<kParseFlags>(text.c_str(), text.size());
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
    // The game would replace these values by the packaged ones, so the document would not
    // play as written: refused, naming the key and its limits.
    for (const pbcommon::NumberSetting& setting : pbcommon::kNumberSettings) {
        std::optional<std::string> given = valueText(it->value, setting.key);
        if (!given) continue;
        const std::string key(setting.key);
        if (!pbcommon::isWholeNumberText(*given)) {
            error = "setting " + key + " = " + shown(*given) + " is not a whole number";
            return false;
        }
        const int value = pbcommon::readSettingNumber(*given);
        if (!pbcommon::withinLimits(setting, value)) {
            error = "setting " + key + " = " + shown(*given) + " is out of range (" +
                    std::to_string(setting.min) + " to " + std::to_string(setting.max) + ")";
            return false;
        }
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
