#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace pbtest {

struct HttpResult {
    int status = 0; // 0 when the connection failed or was closed without a reply
    std::string body;
    std::map<std::string, std::string> headers; // names in lower case
};

// One request on a fresh connection to 127.0.0.1:port.
HttpResult httpRequest(uint16_t port, const std::string& method, const std::string& target,
                       const std::map<std::string, std::string>& headers = {});

// The same from the loopback address `source` (any of 127.0.0.0/8; "" for the default), so
// that one test can play several client addresses.
HttpResult httpRequestFrom(const std::string& source, uint16_t port, const std::string& method,
                           const std::string& target,
                           const std::map<std::string, std::string>& headers = {});

// Sends `bytes` as they are and returns whatever comes back until the server closes or
// `timeoutMs` passes.
std::string rawExchange(uint16_t port, const std::string& bytes, int timeoutMs = 2000);

// The "system"."code" of a JSON reply, or "" when there is none.
std::string replyCode(const std::string& body);

// Query builders signed the way the game signs them.
std::string percentEncode(const std::string& text);
std::string loginTarget(const std::string& f, const std::string& email, const std::string& password,
                        const std::string& udid, const std::string& appKey);
std::string scoreTarget(int64_t id, int64_t score);
std::string rankingTarget(int64_t id);

} // namespace pbtest
