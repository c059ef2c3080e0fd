#pragma once

#include "api/Query.h"
#include "api/RateLimiter.h"
#include "api/SettingsDocument.h"
#include "core/Config.h"
#include "core/PasswordHasher.h"
#include "core/WorkerPool.h"
#include "storage/Storage.h"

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
// the calling thread for quick answers or on a hashing / storage thread for slow ones.
class GameApi {
  public:
    using Done = std::function<void(ApiReply)>;

    GameApi(const ServerConfig& config, Storage& storage, const PasswordHasher& hasher,
            WorkerPool& hashPool, SettingsDocument settings);

    void handle(const ApiRequest& request, Done done);

  private:
    void api(const std::string& query, const std::string& address, Done done);
    void credentials(const std::string& f, const Query& q, const std::string& address, Done done);
    void submitScore(const Query& q, Done done);
    void rankingList(const Query& q, Done done);
    void newPlayerRanking(Done done);
    static std::string rankingBody(const RankingView& view);

    const ServerConfig& config_;
    Storage& storage_;
    const PasswordHasher& hasher_;
    WorkerPool& hashPool_;
    SettingsDocument settings_;
    RateLimiter limiter_;
    std::string appChecksum_;
};

} // namespace pbserver
