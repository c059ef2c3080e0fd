#pragma once

#include "platform/core/Ref.h"
#include "platform/services/HttpRequest.h"
#include "startup/DataDict.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {
class HttpClient;
class HttpResponse;
} // namespace platform

// The four signed requests to the game server and the rules every sender and reply handler
// follows. Screens keep their own senders and handlers and call these.
class GameServerRequest {
  public:
    using Handler = platform::HttpCallback;

    // What the player reads when a request brought no usable answer.
    static constexpr const char* kUnreachableZh = "無法連線到伺服器";
    static constexpr const char* kUnreachableEn = "cannot reach the server";

    // --- building ---
    // Every byte other than A-Z a-z 0-9 @ . - _ ~ as %XX, so an e-mail cannot add or change
    // query parameters.
    static std::string percentEncode(std::string_view text);
    // MD5 text of the device-id string followed by the app key.
    static std::string appChecksum();
    // MD5 text of "%d%d%d" of id, score, score.
    static std::string scoreChecksum(int playerId, int score);

    static std::string loginQuery(const std::string& email, const std::string& passwordDigest);
    static std::string addPointsQuery(const std::string& email, const std::string& passwordDigest);
    static std::string scoreQuery(int playerId, int score);
    static std::string rankingQuery(int playerId);
    // `query` signed for this player when the game holds the player's key: "&t=MS&sig=MAC"
    // appended, MS the server's time in milliseconds as this device knows it, MAC the HMAC-SHA-256,
    // under the key's SHA-256 text, of "POST\n" + path + "\n" + query-with-t + "\n" (the body,
    // empty). Unchanged without a key.
    static std::string signedForPlayer(const std::string& query);
    // The id the game asks the ranking for: the saved one only while the game holds its key (an
    // id without a key can never be written again, so the game asks for a new one).
    static int rankingPlayerId();
    // Keeps the id and key a reply handed out ("self"."id" or "id", and "key"): the key is saved
    // only with its id, and an id that changes without a key forgets the old key.
    static void keepPlayer(const std::string& idText, const std::string& key);
    // Learns the server's clock from a reply's "time" (milliseconds), for signing.
    static void noteServerTime(const std::string& timeText);
    // A reply body as it may be logged: a handed-out key's value hidden.
    static std::string bodyForLog(const std::string& body);

    // The endpoint, "?" and the query; empty when the game-server endpoint was refused.
    static std::string urlFor(const std::string& query);
    // The URL with the checksum, the signature and its time hidden, for the log.
    static std::string redactedForLog(const std::string& url);

    // --- sending (each reads the save store for its values) ---
    // Every sender sends a POST with an empty body that follows no redirect and shows the busy
    // indicator while it is under way; the request holds `target` until its reply has been
    // delivered to `handler`. False when nothing was sent (the game-server endpoint was refused).
    static bool submitLogin(platform::Ref* target, Handler handler);
    // Logs and stops when no player is signed in ("loginCheck" false).
    static bool submitPoints(platform::Ref* target, Handler handler);
    // A resend the player did not ask for (`showBusy` false) shows no busy indicator.
    static bool submitScore(platform::Ref* target, int score, Handler handler,
                            bool showBusy = true);
    static bool loadRanking(platform::Ref* target, Handler handler);

    // Member-function forms: submitLogin(this, &MainMenuScene::onHttpRequestCompleted).
    template <class T>
    static Handler bind(T* target, void (T::*fn)(platform::HttpClient*, platform::HttpResponse*)) {
        return [target, fn](platform::HttpClient* c, platform::HttpResponse* r) {
            (target->*fn)(c, r);
        };
    }

    // --- receiving ---
    // False when the requests under way hold the only references left to `target` (its
    // screen has been closed): the reply must then be ignored. The busy indicator goes by
    // itself once the reply is delivered or the screen closed (HttpRequest::setShowsBusy).
    static bool claimReply(platform::Ref* target);
    // The body of a reply with status 200, or nothing.
    static std::optional<std::string> okBody(const platform::HttpResponse* response);

    // The handlers' whole rule sets, for the screens to call from their handlers.
    // Add points and score submission: logs only.
    static void handleLogOnlyReply(platform::Ref* target, platform::HttpResponse* response);
    // What a login reply means for the screen that asked.
    enum class LoginOutcome {
        Ignored,  // the screen was closed: nothing to show
        Accepted, // code "100"
        Refused,  // any other code, also a missing or empty one
        Failed,   // the server could not be reached or gave no usable answer (no reply, a
                  // status other than 200, not JSON, no "system" object)
    };
    static LoginOutcome handleLoginReply(platform::Ref* target, platform::HttpResponse* response);
    // Ranking list: the converted reply, or null when it is to be dropped. *failed (when given)
    // says whether the drop was a failure the board must tell (no reply, a status other than
    // 200) rather than a board that was left or closed.
    static platform::RefPtr<DataDict> handleRankingReply(platform::Ref* target,
                                                         platform::HttpResponse* response,
                                                         bool* failed = nullptr);
    // Whether the server took a score submission: status 200 with the code "100".
    static bool scoreTaken(const platform::HttpResponse* response);
    // Whether the server refused a score submission for good: the same score sent again can
    // never be taken (code "104", a malformed request, or "106", more than a battle can give).
    static bool scoreRefusedForGood(const platform::HttpResponse* response);
    // Why a request brought no usable reply, for the log ("timed out", "status 503", ...).
    static std::string failureOf(const platform::HttpResponse* response);

  private:
    static void send(platform::Ref* target, const std::string& url, Handler handler,
                     bool showBusy = true);
};
