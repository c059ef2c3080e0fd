#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pbserver {

// The settings document served to the game, read and checked once at start.
class SettingsDocument {
  public:
    // Reads `path`; nullopt (with `error` set) when it is missing or not a settings document
    // (a UTF-8 JSON object whose "setting_drux" member is an object).
    static std::optional<SettingsDocument> load(const std::string& path, std::string& error);

    // Checks a document's text without loading it from disk: a UTF-8 JSON object with a
    // "setting_drux" object whose number keys (pbcommon/SettingsLimits.h) hold whole numbers
    // within their limits. A number key that is missing or empty is fine: the game takes the
    // packaged value (or 0 for one the rules do not use).
    static bool validate(const std::string& text, std::string& error);

    // The numbers the game plays with under a document's text, by key, for every number key:
    // read as the game reads them, a missing or out-of-range one replaced the way the game
    // replaces it with its packaged document. Any text gives an answer (the packaged values
    // for one that is not a settings document).
    using Numbers = std::map<std::string, int, std::less<>>;
    static Numbers numbersOf(const std::string& text);

    const std::string& body() const { return *body_; }
    const std::string& etag() const { return etag_; }

    // The whole HTTP/1.1 200 response (status line, headers, and the body unless `head`),
    // made once at load: the most requested document goes out without being built again.
    const std::string& prepared(bool keepAlive, bool head) const {
        return (*prepared_)[(keepAlive ? 0 : 2) + (head ? 1 : 0)];
    }

  private:
    std::shared_ptr<const std::string> body_;
    std::string etag_;
    std::shared_ptr<const std::array<std::string, 4>> prepared_;
};

} // namespace pbserver
