#pragma once

#include "api/BattleLimits.h"
#include "api/Query.h"
#include "api/RateLimiter.h"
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
    std::string clientAddress;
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
    void api(const std::string& query, const std::string& address, Done done);
    void credentials(const std::string& f, const Query& q, const std::string& address, Done done);
    void checkCredentials(const std::string& email, const std::string& digest,
                          const std::string& address, bool addPoint, const Done& done);
    void upgradeHash(const MemberRecord& member, const std::string& digest);
    void submitScore(const Query& q, const std::string& address, Done done);
    void rankingList(const Query& q, const std::string& address, Done done);
    void newPlayerRanking(const std::string& address, Done done);
    static std::string rankingBody(const RankingView& view);

    const ServerConfig& config_;
    Storage& storage_;
    const PasswordHasher& hasher_;
    WorkerPool& hashPool_;
    SettingsDocument settings_;
    BattleLimits limits_;
    Scheduler after_;
    RateLimiter limiter_;
    NewPlayerQuota newPlayers_;
    IntervalGate points_; // per e-mail
    IntervalGate bests_;  // per player id
    std::string appChecksum_;
};

} // namespace pbserver
