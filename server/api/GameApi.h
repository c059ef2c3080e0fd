#pragma once

#include "api/BattleLimits.h"
#include "api/Query.h"
#include "api/RateLimiter.h"
#include "api/RequestSignature.h"
#include "api/SettingsDocument.h"
#include "core/Config.h"
#include "core/PasswordHasher.h"
#include "core/WorkerPool.h"
#include "storage/Storage.h"

#include <chrono>
#include <functional>
#include <string>

namespace pbserver {

struct ApiRequest {
    std::string method; // "GET", "POST", ...
    std::string target; // path and query as received
    std::string ifNoneMatch;
    std::string clientAddress; // the key the limits count the client under (ClientAddress.h)
    std::string body;
    bool fromLoopback = false; // the peer is this machine and no proxy forwarded the request
    std::string authorization; // the Authorization header as received (a secret: never logged)
};

struct ApiReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    std::string etag;
    std::string allow; // for 405
    // For the access log only: the request's function name (known ones only) and the code.
    std::string f;
    std::string code;
};

// The game-server endpoints, independent of the HTTP transport. `done` runs exactly once, on
// the calling thread for quick answers or on a hashing / storage / timer thread for slow ones.
class GameApi {
  public:
    using Done = std::function<void(ApiReply)>;
    // Runs a job after a delay (sign-ins on an e-mail under attack are spaced out). Without
    // one, delayed jobs run at once.
    using Scheduler =
        std::function<void(std::chrono::steady_clock::duration, std::function<void()>)>;

    GameApi(const ServerConfig& config, Storage& storage, const PasswordHasher& hasher,
            WorkerPool& hashPool, SettingsDocument settings, Scheduler after = {});

    void handle(const ApiRequest& request, Done done);

    // An HTTP error with the JSON body every reply has ({"system":{"code":"STATUS",...}}).
    static ApiReply httpError(int status, const char* message);

    const BattleLimits& battleLimits() const { return limits_; }
    int64_t scoreLimit() const;
    const SettingsDocument& settings() const { return settings_; }

  private:
    // What the signature of a request for a player id shows.
    enum class Proof { Valid, Missing, Wrong, Stale, Replayed, Unavailable };
    struct Call {
        std::string query; // raw, as received
        std::string body;
        std::string address;
    };

    void api(const Call& call, Done done);
    void credentials(const std::string& f, const Query& q, const Call& call, Done done);
    void checkCredentials(const std::string& email, const std::string& digest, const Query& q,
                          const Call& call, bool addPoint, const Done& done);
    void upgradeHash(const MemberRecord& member, const std::string& digest);
    // Checks the request's signature for player `id` (blocking storage read: hashing threads).
    Proof prove(int64_t id, const Query& q, const Call& call);
    // prove() without blocking: `done` runs here or on a storage thread.
    void proveAsync(int64_t id, const Query& q, const Call& call, std::function<void(Proof)> done);
    Proof proofOf(const std::vector<std::string>& keys, int64_t id, int64_t at,
                  const std::string& text, const std::string& signature);
    void submitChecked(int64_t id, int64_t score, const RankIndex::PlayerState& player,
                       const std::string& address, const Done& done);
    // What a sign-in adds to its "100" reply: a new key for the member's player id when this
    // device has not proved it holds one.
    void linkPlayer(const MemberRecord& member, const Query& q, const Call& call,
                    std::string& idOut, std::string& keyOut);
    static ApiReply refusedSignature(Proof proof);
    void submitScore(const Query& q, const Call& call, Done done);
    void rankingList(const Query& q, const std::string& address, Done done);
    void newPlayerRanking(const std::string& address, Done done);
    static std::string rankingBody(const RankingView& view, const std::string& key = {});

    const ServerConfig& config_;
    Storage& storage_;
    const PasswordHasher& hasher_;
    WorkerPool& hashPool_;
    SettingsDocument settings_;
    BattleLimits limits_;
    Scheduler after_;
    RateLimiter limiter_;
    NewPlayerQuota newPlayers_;
    AddressQuota newBests_; // per client address: the top of the ranking is not free
    IntervalGate points_;   // per e-mail
    IntervalGate bests_;    // per player id
    ReplayGuard replays_;   // signed requests seen within the signature window
    std::string appChecksum_;
};

} // namespace pbserver
