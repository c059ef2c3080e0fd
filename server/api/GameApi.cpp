#include "api/GameApi.h"

#include "api/ReplyCodes.h"
#include "core/Digest.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace pbserver {
namespace {

constexpr const char* kApiPath = "/client/drux/api/api.php";
constexpr const char* kSettingsPath = "/sm/drux.php";
constexpr size_t kMaxEmailBytes = 254;

ApiReply system(int status, const char* code, const char* message) {
    ApiReply r;
    r.status = status;
    r.code = code;
    r.body =
        std::string("{\"system\":{\"code\":\"") + code + "\",\"message\":\"" + message + "\"}}";
    return r;
}

ApiReply httpError(int status, const char* message) {
    std::string code = std::to_string(status);
    ApiReply r = system(status, code.c_str(), message);
    r.code = code;
    return r;
}

ApiReply methodNotAllowed(const char* allow) {
    ApiReply r = httpError(405, "method not allowed");
    r.allow = allow;
    return r;
}

// An e-mail is matched byte for byte; only bytes that cannot be part of any address are refused.
bool plausibleEmail(const std::string& email) {
    if (email.empty() || email.size() > kMaxEmailBytes) return false;
    return std::none_of(email.begin(), email.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

struct SignedScore {
    int64_t id;
    int64_t score;
};

void appendEntry(std::string& out, const RankEntry& e) {
    out += "{\"ranking\":\"";
    out += std::to_string(e.rank);
    out += "\",\"id\":\"";
    out += std::to_string(e.id);
    out += "\",\"point\":\"";
    out += std::to_string(e.best);
    out += "\"}";
}

// The id and score of a request signed with the score checksum (MD5 of id, score, score). When
// the request is incomplete, malformed or wrongly signed, it is answered here and nothing returns.
std::optional<SignedScore> signedScore(const Query& q, const GameApi::Done& done) {
    const std::string* idText = q.get("id");
    const std::string* scoreText = q.get("score");
    const std::string* checksum = q.get("checksum");
    if (!idText || !scoreText || !checksum) {
        done(httpError(400, "missing parameter"));
        return std::nullopt;
    }
    auto id = parseInt64(*idText);
    auto score = parseInt64(*scoreText);
    if (!id || !score || *id < 0) {
        done(system(200, codes::kMalformed, "malformed request"));
        return std::nullopt;
    }
    std::string s = std::to_string(*score);
    if (!constantTimeEquals(upper(*checksum), md5Hex(std::to_string(*id) + s + s))) {
        done(system(200, codes::kBadChecksum, "bad checksum"));
        return std::nullopt;
    }
    return SignedScore{*id, *score};
}

} // namespace

GameApi::GameApi(const ServerConfig& config, Storage& storage, const PasswordHasher& hasher,
                 WorkerPool& hashPool, SettingsDocument settings)
    : config_(config), storage_(storage), hasher_(hasher), hashPool_(hashPool),
      settings_(std::move(settings)), limiter_(config.rateLimits),
      appChecksum_(md5Hex(config.deviceId + config.appKey)) {}

void GameApi::handle(const ApiRequest& request, Done done) {
    std::string_view target = request.target;
    size_t qmark = target.find('?');
    std::string path(target.substr(0, qmark));
    std::string query(qmark == std::string_view::npos ? std::string_view()
                                                      : target.substr(qmark + 1));
    bool get = request.method == "GET" || request.method == "HEAD";

    if (path == "/healthz") {
        if (!get) return done(methodNotAllowed("GET, HEAD"));
        ApiReply r;
        r.body = "{\"status\":\"ok\"}";
        return done(std::move(r));
    }
    if (path == kSettingsPath) {
        if (!get) return done(methodNotAllowed("GET, HEAD"));
        ApiReply r;
        r.etag = settings_.etag();
        if (request.ifNoneMatch == settings_.etag() || request.ifNoneMatch == "*") {
            r.status = 304;
        } else {
            r.body = settings_.body();
        }
        return done(std::move(r));
    }
    if (path == kApiPath) {
        if (request.method != "POST") return done(methodNotAllowed("POST"));
        return api(query, request.clientAddress, std::move(done));
    }
    done(httpError(404, "not found"));
}

void GameApi::api(const std::string& query, const std::string& address, Done done) {
    auto q = Query::parse(query);
    if (!q) return done(httpError(400, "malformed query"));
    const std::string* f = q->get("f");
    if (!f) return done(httpError(400, "missing parameter f"));

    // Tag the reply for the access log; only known names are logged, never raw input.
    auto tagged = [done](const char* name) {
        return [done, name](ApiReply r) {
            r.f = name;
            done(std::move(r));
        };
    };
    if (*f == "loginDRUX" || *f == "addGamePoints") {
        const char* name = *f == "loginDRUX" ? "loginDRUX" : "addGamePoints";
        return credentials(name, *q, address, tagged(name));
    }
    if (*f == "getDRUXRanking") {
        const std::string* ref = q->get("ref");
        if (!ref) return submitScore(*q, tagged("getDRUXRanking"));
        if (*ref != "drux") return tagged("getDRUXRanking")(httpError(400, "unknown ref"));
        return rankingList(*q, tagged("getDRUXRanking&ref"));
    }
    done(httpError(400, "unknown function"));
}

void GameApi::credentials(const std::string& f, const Query& q, const std::string& address,
                          Done done) {
    const std::string* email = q.get("email");
    const std::string* password = q.get("password");
    const std::string* udid = q.get("udid");
    const std::string* checksum = q.get("checksum");
    if (!email || !password || !udid || !checksum) return done(httpError(400, "missing parameter"));
    if (!constantTimeEquals(*udid, config_.deviceId) ||
        !constantTimeEquals(upper(*checksum), appChecksum_))
        return done(system(200, codes::kBadChecksum, "bad udid or checksum"));
    if (!plausibleEmail(*email) || !isSha1Hex(*password))
        return done(system(200, codes::kMalformed, "malformed request"));
    if (!limiter_.begin(*email, address))
        return done(system(200, codes::kTooManyAttempts, "too many attempts"));

    bool addPoint = f == "addGamePoints";
    auto job = [this, email = *email, digest = upper(*password), address, addPoint,
                done]() mutable {
        auto member = storage_.findMember(email);
        if (!member.ok()) {
            limiter_.finish(email, address, true);
            return done(system(503, codes::kUnavailable, "service unavailable"));
        }
        // Unknown e-mails are checked against a dummy hash so both failures cost the same.
        const std::string& hash = member.value ? member.value->passwordHash : hasher_.dummyHash();
        bool match = hasher_.verify(hash, digest) && member.value.has_value();
        limiter_.finish(email, address, match);
        if (!match) return done(system(200, codes::kBadCredentials, "invalid e-mail or password"));
        if (!addPoint) return done(system(200, codes::kOk, "ok"));
        storage_.addMemberPoint(email, [done](StoreResult<int64_t> r) {
            if (r.error == StoreError::NotFound)
                return done(system(200, codes::kBadCredentials, "invalid e-mail or password"));
            if (!r.ok()) return done(system(503, codes::kUnavailable, "service unavailable"));
            ApiReply reply;
            reply.code = codes::kOk;
            reply.body = "{\"system\":{\"code\":\"100\",\"message\":\"ok\"},\"points\":\"" +
                         std::to_string(r.value) + "\"}";
            done(std::move(reply));
        });
    };
    // The reservation in the limiter must be released if the job never runs.
    std::string emailCopy = *email;
    if (!hashPool_.post(std::move(job))) {
        limiter_.finish(emailCopy, address, true);
        done(system(503, codes::kUnavailable, "busy, try again"));
    }
}

void GameApi::submitScore(const Query& q, Done done) {
    std::optional<SignedScore> signedRequest = signedScore(q, done);
    if (!signedRequest) return;
    const int64_t id = signedRequest->id;
    const int64_t score = signedRequest->score;
    if (score < 0 || score > config_.scoreCeiling)
        return done(system(200, codes::kScoreRefused, "score out of range"));
    if (id == 0) return done(system(200, codes::kNotRanked, "player not ranked"));
    auto found = storage_.lookupPlayer(id);
    if (!found.ok()) return done(system(503, codes::kUnavailable, "service unavailable"));
    const auto& player = found.value;
    if (!player) return done(system(200, codes::kNotRanked, "player not ranked"));

    auto reply = [](int64_t best) {
        ApiReply r;
        r.code = codes::kOk;
        r.body = "{\"system\":{\"code\":\"100\",\"message\":\"ok\"},\"best\":\"" +
                 std::to_string(best) + "\"}";
        return r;
    };
    // Bests only grow, so a score that does not beat the current one needs no write.
    if (player->scored && score <= player->best) return done(reply(player->best));
    storage_.submitScore(id, score, [done, reply](StoreResult<ScoreResult> r) {
        if (!r.ok()) return done(system(503, codes::kUnavailable, "service unavailable"));
        if (r.value.outcome == ScoreOutcome::UnknownPlayer)
            return done(system(200, codes::kNotRanked, "player not ranked"));
        done(reply(r.value.best));
    });
}

void GameApi::rankingList(const Query& q, Done done) {
    std::optional<SignedScore> signedRequest = signedScore(q, done);
    if (!signedRequest) return;
    const int64_t id = signedRequest->id;
    if (id == 0) return newPlayerRanking(std::move(done));
    storage_.rankingFor(id, config_.rankingTop, config_.rankingAround,
                        [this, done](StoreResult<std::optional<RankingView>> r) mutable {
                            if (!r.ok())
                                return done(
                                    system(503, codes::kUnavailable, "service unavailable"));
                            // A player whose id this server never handed out gets a fresh id.
                            if (!r.value) return newPlayerRanking(std::move(done));
                            ApiReply reply;
                            reply.code = codes::kOk;
                            reply.body = rankingBody(*r.value);
                            done(std::move(reply));
                        });
}

void GameApi::newPlayerRanking(Done done) {
    storage_.createPlayer([this, done](StoreResult<int64_t> r) {
        if (!r.ok()) return done(system(503, codes::kUnavailable, "service unavailable"));
        const int64_t id = r.value;
        storage_.rankingFor(
            id, config_.rankingTop, config_.rankingAround,
            [id, done](StoreResult<std::optional<RankingView>> v) {
                if (!v.ok()) return done(system(503, codes::kUnavailable, "service unavailable"));
                ApiReply reply;
                reply.code = codes::kOk;
                reply.body = rankingBody(v.value.value_or(RankingView{{}, RankEntry{0, id, 0}}));
                done(std::move(reply));
            });
    });
}

std::string GameApi::rankingBody(const RankingView& view) {
    std::string out;
    out.reserve(64 * (view.rows.size() + 1) + 32);
    out += "{\"ranking\":[";
    for (size_t i = 0; i < view.rows.size(); ++i) {
        if (i) out += ',';
        appendEntry(out, view.rows[i]);
    }
    out += "],\"self\":";
    appendEntry(out, view.self);
    out += '}';
    return out;
}

} // namespace pbserver
