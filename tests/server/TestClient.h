#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

// Player keys, kept the way the game keeps them: every reply that hands one out (a new
// player's ranking list, a sign-in on a new device) is read for it, and every score
// submission sent for an id whose key is known goes out signed with it ("&t=...&sig=...").
// Targets that already carry "&sig=" go out as they are. Keys are kept per store: a server
// started by ServerProcess names its store (its database), so servers on one store, and one
// server restarted on another port, share them.
void serverStore(uint16_t port, const std::string& store);
std::string playerKey(uint16_t port, int64_t id); // "" when none is known
void rememberKey(uint16_t port, int64_t id, const std::string& key);
// `target` with "&t=MS&sig=HMAC" appended, signed with `key` as the game signs.
std::string signTarget(const std::string& target, const std::string& key, int64_t atMs = 0);
// While one lives (on any thread), requests go out exactly as given, never signed.
struct UnsignedRequests {
    UnsignedRequests();
    ~UnsignedRequests();
    UnsignedRequests(const UnsignedRequests&) = delete;
    UnsignedRequests& operator=(const UnsignedRequests&) = delete;
};

} // namespace pbtest
