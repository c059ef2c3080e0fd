#pragma once

#include "startup/GameOptions.h"

#include <string>

// The two endpoint bases, the device-id string and the app key. They come from the build
// (CMake cache variables); the command line may replace the endpoint bases. An endpoint base
// must be https, or plain http on a loopback host (a local test server).
class BuildSettings {
  public:
    // The values the game runs with (the build's until apply() changes them).
    static BuildSettings& current();
    // The build's own values.
    static BuildSettings fromBuild();

    // Takes the command line's endpoint overrides. An override that is not acceptable is
    // refused with a log line and the build's base is kept; a base that is still not
    // acceptable is cleared, which stops requests to that server. Returns false when anything
    // was refused.
    bool apply(const GameOptions& options);

    // "https://host[:port][/path]" or "http://<loopback>[:port][/path]", with no user part.
    static bool isAcceptableBase(const std::string& url);
    static bool isLoopbackHost(const std::string& host);
    // The base without trailing slashes.
    static std::string normalisedBase(const std::string& url);

    // Full endpoints; empty when the base was refused.
    std::string settingsEndpoint() const;
    std::string serverEndpoint() const;

    std::string settingsUrl; // base of the settings endpoint
    std::string serverUrl;   // base of the game-server endpoint
    std::string deviceId;    // sent as "udid"
    std::string appKey;      // mixed into the app checksum; never sent, never logged
};
