#include "online/GameServerRequest.h"

#include "online/Digest.h"
#include "platform/services/HttpClient.h"
#include "platform/services/Log.h"
#include "platform/services/SaveStore.h"
#include "startup/BuildSettings.h"
#include "startup/DataManager.h"
#include "startup/SaveKeys.h"
#include "startup/Utils.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

namespace {

platform::SaveStore& store() {
    return platform::SaveStore::getInstance();
}

// Login and add-points differ only in the `f` value, so both are put together here. `function` is
// pasted in unescaped and must consist of plain query characters; the checksum needs no escaping
// because it is hexadecimal.
std::string accountQuery(const char* function, const std::string& email,
                         const std::string& passwordDigest) {
    const BuildSettings& build = BuildSettings::current();
    return std::string("f=") + function + "&email=" + GameServerRequest::percentEncode(email) +
           "&password=" + GameServerRequest::percentEncode(passwordDigest) +
           "&udid=" + GameServerRequest::percentEncode(build.deviceId) +
           "&checksum=" + GameServerRequest::appChecksum();
}

} // namespace

std::string GameServerRequest::percentEncode(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The unsigned type matters: where char is signed, a byte of 0x80 or more would be negative
    // and `c >> 4` would index outside kHex. Encoding works byte by byte, so a space becomes %20,
    // "+" becomes %2B and a two-byte UTF-8 character such as C3 A9 becomes %C3%A9.
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '@' || c == '.' || c == '-' || c == '_' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

std::string GameServerRequest::appChecksum() {
    const BuildSettings& build = BuildSettings::current();
    // The digest covers the raw device id, while accountQuery sends that id percent-encoded.
    // Encoding it before hashing would change the checksum for any id with escaped characters.
    return Digest::md5Hex(build.deviceId + build.appKey);
}

std::string GameServerRequest::scoreChecksum(int playerId, int score) {
    // The numbers are joined with no separator: player 7 with score 120 gives the digest of
    // "7120120".
    return Digest::md5Hex(std::to_string(playerId) + std::to_string(score) + std::to_string(score));
}

std::string GameServerRequest::loginQuery(const std::string& email,
                                          const std::string& passwordDigest) {
    return accountQuery("loginDRUX", email, passwordDigest);
}

std::string GameServerRequest::addPointsQuery(const std::string& email,
                                              const std::string& passwordDigest) {
    return accountQuery("addGamePoints", email, passwordDigest);
}

std::string GameServerRequest::scoreQuery(int playerId, int score) {
    return "f=getDRUXRanking&id=" + std::to_string(playerId) + "&score=" + std::to_string(score) +
           "&checksum=" + scoreChecksum(playerId, score);
}

std::string GameServerRequest::rankingQuery(int playerId) {
    // This is the same server function as a score submission, sent with score 0 and an extra
    // `ref`. The checksum has to use that same 0, so player 7 hashes "700"; `ref` is not part of
    // it.
    return "f=getDRUXRanking&id=" + std::to_string(playerId) +
           "&score=0&checksum=" + scoreChecksum(playerId, 0) + "&ref=drux";
}

namespace {
constexpr const char* kApiPath = "/client/drux/api/api.php";

int64_t deviceNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Decimal digits with an optional "-"; nothing else (no blanks, no "+").
std::optional<int64_t> decimal(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        v = v * 10 + (text[i] - '0');
    }
    return text[0] == '-' ? -v : v;
}

bool plausibleKey(const std::string& key) {
    return key.size() == 64 && std::all_of(key.begin(), key.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
           });
}
} // namespace

std::string GameServerRequest::signedForPlayer(const std::string& query) {
    const std::string key = store().getStringForKey(SaveKeys::PlayerKey);
    if (key.empty()) return query;
    int64_t at =
        deviceNowMs() + decimal(store().getStringForKey(SaveKeys::ServerClockOffset)).value_or(0);
    // Two requests signed in one millisecond (a win sends two) still differ.
    static int64_t last = 0;
    at = std::max(at, last + 1);
    last = at;
    std::string signedPart = query + "&t=" + std::to_string(at);
    std::string mac = Digest::hmacSha256Hex(
        Digest::sha256Hex(key), std::string("POST\n") + kApiPath + "\n" + signedPart + "\n");
    return signedPart + "&sig=" + mac;
}

int GameServerRequest::rankingPlayerId() {
    if (store().getStringForKey(SaveKeys::PlayerKey).empty()) return 0;
    return store().getIntegerForKey(SaveKeys::PlayerId);
}

void GameServerRequest::keepPlayer(const std::string& idText, const std::string& key) {
    std::optional<int64_t> id = decimal(idText);
    if (!id || *id <= 0 || *id > INT32_MAX) return;
    const int current = store().getIntegerForKey(SaveKeys::PlayerId);
    if (plausibleKey(key)) {
        store().setIntegerForKey(SaveKeys::PlayerId, static_cast<int>(*id));
        store().setStringForKey(SaveKeys::PlayerKey, key);
    } else if (*id != current) {
        // The server's word on who this player is wins, but the key held belongs to the old id.
        store().setIntegerForKey(SaveKeys::PlayerId, static_cast<int>(*id));
        store().setStringForKey(SaveKeys::PlayerKey, "");
    } else {
        return;
    }
    (void)store().flush(); // a failed flush is logged and retried at the next one
}

void GameServerRequest::noteServerTime(const std::string& timeText) {
    std::optional<int64_t> serverMs = decimal(timeText);
    if (!serverMs || *serverMs <= 0) return;
    const int64_t offset = *serverMs - deviceNowMs();
    // Within a second the request's own travel time is all there is: nothing to correct.
    const int64_t known = decimal(store().getStringForKey(SaveKeys::ServerClockOffset)).value_or(0);
    if (std::abs(offset - known) < 1000) return;
    store().setStringForKey(SaveKeys::ServerClockOffset, std::to_string(offset));
}

std::string GameServerRequest::bodyForLog(const std::string& body) {
    std::string out = body;
    size_t at = out.find("\"key\"");
    if (at == std::string::npos) return out;
    size_t open = out.find('"', out.find(':', at) + 1);
    size_t close = open == std::string::npos ? open : out.find('"', open + 1);
    if (close == std::string::npos) return out;
    out.replace(open + 1, close - open - 1, "(hidden)");
    return out;
}

std::string GameServerRequest::urlFor(const std::string& query) {
    std::string endpoint = BuildSettings::current().serverEndpoint();
    // The empty result is the signal endpointAvailable tests for, so a sender must check it before
    // calling send.
    return endpoint.empty() ? std::string() : endpoint + "?" + query;
}

std::string GameServerRequest::redactedForLog(const std::string& url) {
    std::string out = url;
    for (const char* name : {"checksum=", "&t=", "&sig="}) {
        size_t pos = out.find(name);
        if (pos == std::string::npos) continue;
        pos += std::char_traits<char>::length(name);
        size_t end = out.find('&', pos);
        out.replace(pos, end == std::string::npos ? std::string::npos : end - pos, "(hidden)");
    }
    return out;
}

void GameServerRequest::send(platform::Ref* target, const std::string& url, Handler handler,
                             bool showBusy) {
    platform::RefPtr<platform::HttpRequest> request = platform::makeRef<platform::HttpRequest>();
    request->setUrl(url);
    request->setMethod(platform::HttpMethod::POST);
    // The body stays empty because all the parameters travel in the URL.
    request->setBody(std::string());
    // The query carries the e-mail and the password digest: a redirect must not take them to
    // another address.
    request->setFollowRedirects(false);
    // Shown until the reply is delivered or the screen that asked is closed, whichever comes
    // first: a reply that arrives after the player has left must not leave it on for good.
    request->setShowsBusy(showBusy);
    request->setResponseCallback(platform::RefPtr<platform::Ref>(target), std::move(handler));
    platform::HttpClient::getInstance().send(request);
}

namespace {

// Nothing is sent to a refused endpoint, so no busy indicator shows for it either.
bool endpointAvailable(const std::string& url) {
    if (!url.empty()) return true;
    platform::logWarning("no game-server endpoint; the request is not sent");
    return false;
}

} // namespace

bool GameServerRequest::submitLogin(platform::Ref* target, Handler handler) {
    platform::logLine("submit login");
    // A device that holds its player's key proves the id, so the server can tie it to the
    // member; one that does not is handed the member's id and a key of its own.
    std::string query = loginQuery(store().getStringForKey(SaveKeys::Login),
                                   store().getStringForKey(SaveKeys::Password));
    if (int id = rankingPlayerId(); id != 0)
        query = signedForPlayer(query + "&id=" + std::to_string(id));
    std::string url = urlFor(query);
    if (!endpointAvailable(url)) return false;
    send(target, url, std::move(handler));
    platform::logLine("submit login done");
    return true;
}

bool GameServerRequest::submitPoints(platform::Ref* target, Handler handler) {
    platform::logLine("submit points");
    // False here means nobody is signed in, and the caller cannot tell it from the false of a
    // refused endpoint.
    if (!store().getBoolForKey(SaveKeys::LoginCheck)) return false;
    std::string url = urlFor(addPointsQuery(store().getStringForKey(SaveKeys::Login),
                                            store().getStringForKey(SaveKeys::Password)));
    if (!endpointAvailable(url)) return false;
    send(target, url, std::move(handler));
    return true;
}

bool GameServerRequest::submitScore(platform::Ref* target, int score, Handler handler,
                                    bool showBusy) {
    platform::logLine("submit score");
    std::string url =
        urlFor(signedForPlayer(scoreQuery(store().getIntegerForKey(SaveKeys::PlayerId), score)));
    if (!endpointAvailable(url)) return false;
    platform::log("submit score url:%s", redactedForLog(url).c_str());
    send(target, url, std::move(handler), showBusy);
    return true;
}

bool GameServerRequest::loadRanking(platform::Ref* target, Handler handler) {
    std::string url = urlFor(rankingQuery(rankingPlayerId()));
    if (!endpointAvailable(url)) return false;
    platform::log("submit score url:%s", redactedForLog(url).c_str());
    send(target, url, std::move(handler));
    return true;
}

bool GameServerRequest::claimReply(platform::Ref* target) {
    // With two requests out (a win sends a score and a point) the reference count alone would
    // read 2 on a closed screen: the client counts every request that holds the target.
    return platform::HttpClient::getInstance().isTargetOpen(target);
}

std::optional<std::string> GameServerRequest::okBody(const platform::HttpResponse* response) {
    // An empty body with status 200 still counts as a reply, so callers must test the optional and
    // not the text. The returned string is a copy and may outlive the response.
    if (!response || !response->succeeded() || response->responseCode() != 200) return std::nullopt;
    return response->body();
}

void GameServerRequest::handleLogOnlyReply(platform::Ref* target,
                                           platform::HttpResponse* response) {
    platform::logLine("on submit points completed");
    if (!claimReply(target)) return;
    if (std::optional<std::string> body = okBody(response)) {
        platform::logLine("response " + *body);
        // A refused signature tells the server's time: the next request is signed in it.
        platform::RefPtr<DataDict> reply = Utils::getJsonDataFromString(*body);
        noteServerTime(reply->stringForKey("time"));
    }
}

std::string GameServerRequest::failureOf(const platform::HttpResponse* response) {
    // The checks run from transport to content, and the first that applies gives the reason. The
    // last return assumes the caller has already found the body unusable, since a good reply would
    // get that text too.
    if (!response) return "no reply";
    if (!response->succeeded()) {
        std::string why = response->error().empty() ? std::string("no reply") : response->error();
        // The query carries the account: whatever the transport quotes, it never reaches a log.
        if (size_t query = why.find('?'); query != std::string::npos) why.erase(query);
        return why;
    }
    if (response->responseCode() != 200)
        return "status " + std::to_string(response->responseCode());
    return "a reply the game cannot read";
}

GameServerRequest::LoginOutcome
GameServerRequest::handleLoginReply(platform::Ref* target, platform::HttpResponse* response) {
    platform::logLine("on submit login response");
    if (!claimReply(target)) return LoginOutcome::Ignored;
    if (!response || !response->succeeded()) {
        platform::logWarning("login request failed: " + failureOf(response));
        return LoginOutcome::Failed;
    }
    platform::log("response code:%ld", response->responseCode());
    platform::logLine("response " + bodyForLog(response->body()));
    if (response->responseCode() != 200) {
        platform::logWarning("login request failed: " + failureOf(response));
        return LoginOutcome::Failed;
    }
    platform::RefPtr<DataDict> reply = Utils::getJsonDataFromString(response->body());
    DataDict* system = reply->dictForKey("system");
    if (!system) {
        // A proxy's page or a server's error text: nothing was decided about the account.
        platform::logWarning("login request failed: " + failureOf(response));
        return LoginOutcome::Failed;
    }
    std::string code = system->stringForKey("code");
    platform::logLine("onHttpRequestCompleted!!!");
    platform::logLine(code);
    if (code != "100") return LoginOutcome::Refused;
    // Signed in on a device without the member's key: the reply hands out both.
    keepPlayer(reply->stringForKey("id"), reply->stringForKey("key"));
    return LoginOutcome::Accepted;
}

platform::RefPtr<DataDict> GameServerRequest::handleRankingReply(platform::Ref* target,
                                                                 platform::HttpResponse* response,
                                                                 bool* failed) {
    if (failed) *failed = false;
    DataManager* data = DataManager::peekInstance();
    if (!data || !data->getRankingOpen()) return nullptr;
    if (!claimReply(target)) return nullptr;
    std::optional<std::string> body = okBody(response);
    if (!body) {
        platform::logWarning("ranking request failed: " + failureOf(response));
        if (failed) *failed = true;
        return nullptr;
    }
    platform::logLine("response " + bodyForLog(*body));
    platform::RefPtr<DataDict> reply = Utils::getJsonDataFromString(*body);
    noteServerTime(reply->stringForKey("time"));
    return reply;
}

namespace {
// The "system" code of a 200 reply; empty when there is none.
std::string systemCode(const platform::HttpResponse* response) {
    std::optional<std::string> body = GameServerRequest::okBody(response);
    // A missing reply, a wrong status and a reply without "system" all end as an empty code, which
    // matches neither scoreTaken nor scoreRefusedForGood.
    if (!body) return {};
    platform::RefPtr<DataDict> reply = Utils::getJsonDataFromString(*body);
    DataDict* system = reply->dictForKey("system");
    return system ? system->stringForKey("code") : std::string();
}
} // namespace

bool GameServerRequest::scoreTaken(const platform::HttpResponse* response) {
    return systemCode(response) == "100";
}

bool GameServerRequest::scoreRefusedForGood(const platform::HttpResponse* response) {
    const std::string code = systemCode(response);
    // Not the opposite of scoreTaken: after a status 503 both are false, which leaves the score
    // undecided. Neither asks claimReply, so the answer does not depend on the screen still being
    // open.
    return code == "104" || code == "106";
}
