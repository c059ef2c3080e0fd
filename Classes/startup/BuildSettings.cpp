/*
 * Decides which two server bases the game talks to and turns them into full endpoints. The values
 * start as build-time macros, held in one shared object; apply() then checks the command line's
 * overrides and the build's own bases against the same rule. A base that passes is stored without
 * trailing slashes, and one that fails is emptied. The endpoint getters pass that emptiness on, so
 * an empty string is the signal that a server must not be contacted.
 */
#include "startup/BuildSettings.h"

#include "platform/services/Log.h"

#ifndef PB_SETTINGS_URL
#define PB_SETTINGS_URL "https://settings.puzzle-battle.example"
#endif
#ifndef PB_SERVER_URL
#define PB_SERVER_URL "https://api.puzzle-battle.example"
#endif
#ifndef PB_DEVICE_ID
#define PB_DEVICE_ID "PBGAME0001"
#endif
#ifndef PB_APP_KEY
#define PB_APP_KEY "k3yPb0x8"
#endif

namespace {

// Both paths begin with a slash, which is why bases are stored without a trailing one.
constexpr const char* kSettingsPath = "/sm/drux.php";
constexpr const char* kServerPath = "/client/drux/api/api.php";

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Picks the base the game uses for one endpoint and says why when it refuses one.
bool choose(std::string& base, const std::string& override, const char* what) {
    // Stays false after a refused override even when the build's base is then accepted, so the
    // caller learns of the refusal although requests can still go out.
    bool ok = true;
    if (!override.empty()) {
        if (BuildSettings::isAcceptableBase(override)) {
            base = BuildSettings::normalisedBase(override);
            return true;
        }
        platform::log(platform::LogLevel::Warning,
                      "%s refused (use https, or http only on a loopback host): %s", what,
                      override.c_str());
        ok = false;
    }
    if (!BuildSettings::isAcceptableBase(base)) {
        platform::log(platform::LogLevel::Warning,
                      "%s of the build refused (use https, or http only on a loopback host); "
                      "requests to it are not sent",
                      what);
        base.clear();
        return false;
    }
    base = BuildSettings::normalisedBase(base);
    return ok;
}

} // namespace

BuildSettings& BuildSettings::current() {
    static BuildSettings settings = fromBuild();
    return settings;
}

BuildSettings BuildSettings::fromBuild() {
    BuildSettings s;
    s.settingsUrl = PB_SETTINGS_URL;
    s.serverUrl = PB_SERVER_URL;
    s.deviceId = PB_DEVICE_ID;
    s.appKey = PB_APP_KEY;
    return s;
}

bool BuildSettings::apply(const GameOptions& options) {
    // Both results are taken before they are combined; a && over the calls themselves would skip
    // checking the server base once the settings base had failed.
    bool settingsOk = choose(settingsUrl, options.settingsUrl, "settings url");
    bool serverOk = choose(serverUrl, options.serverUrl, "server url");
    return settingsOk && serverOk;
}

bool BuildSettings::isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "[::1]") return true;
    // 127.0.0.0/8, written as four decimal parts.
    if (!startsWith(host, "127.")) return false;
    int parts = 0;
    size_t i = 0;
    // The <= lets an end position equal to the size run once more, so "127.0.0.1." yields an empty
    // fifth part and is rejected. Without a final dot, i becomes size + 1 and the loop ends.
    while (i <= host.size()) {
        size_t end = host.find('.', i);
        if (end == std::string::npos) end = host.size();
        std::string part = host.substr(i, end - i);
        // The order matters: std::stoi runs only on one to three digits, so it can neither throw
        // nor overflow.
        if (part.empty() || part.size() > 3 ||
            part.find_first_not_of("0123456789") != std::string::npos || std::stoi(part) > 255)
            return false;
        ++parts;
        i = end + 1;
    }
    // Short forms such as "127.1" have just two parts and are refused.
    return parts == 4;
}

bool BuildSettings::isAcceptableBase(const std::string& url) {
    bool https = startsWith(url, "https://");
    bool http = startsWith(url, "http://");
    if (!https && !http) return false;
    std::string rest = url.substr(https ? 8 : 7);
    size_t authorityEnd = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, authorityEnd);
    // A user part ("http://127.0.0.1@elsewhere") would hide the real host.
    if (authority.empty() || authority.find('@') != std::string::npos) return false;
    if (authorityEnd != std::string::npos && rest[authorityEnd] != '/')
        return false; // the endpoint path and query are appended by the game
    // Rejects spaces, control characters and non-ASCII bytes. The unsigned type is needed: with a
    // signed char, bytes from 0x80 up would be negative.
    for (unsigned char c : url)
        if (c <= ' ' || c >= 0x7F) return false;
    std::string host = authority;
    // A bracketed IPv6 host contains colons itself, so the port may only be split off after the
    // closing bracket: "[::1]:8080" gives "[::1]". The front() call relies on the authority having
    // been found non-empty above.
    if (host.front() == '[') {
        size_t close = host.find(']');
        if (close == std::string::npos) return false;
        std::string after = host.substr(close + 1);
        if (!after.empty() && after.front() != ':') return false;
        host = host.substr(0, close + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    if (host.empty() || host == "[]") return false;
    return https || isLoopbackHost(host);
}

std::string BuildSettings::normalisedBase(const std::string& url) {
    std::string base = url;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

std::string BuildSettings::settingsEndpoint() const {
    return settingsUrl.empty() ? std::string() : settingsUrl + kSettingsPath;
}

std::string BuildSettings::serverEndpoint() const {
    return serverUrl.empty() ? std::string() : serverUrl + kServerPath;
}
