#include "api/GameApi.h"

#include "api/ReplyCodes.h"
#include "core/Digest.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>

namespace pbserver {
namespace {

constexpr const char* kApiPath = "/client/drux/api/api.php";
constexpr const char* kSettingsPath = "/sm/drux.php";
constexpr size_t kMaxEmailBytes = 254;
// How far a signed request's time may lie from the server's clock, either way.
constexpr std::chrono::milliseconds kSignatureWindow{5 * 60 * 1000};
constexpr size_t kReplayEntries = 200000;

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Every reply body is written by RapidJSON's Writer: whatever a text holds, it cannot end
// the string it sits in.
class Json {
  public:
    Json() : w_(buffer_) {}
    rapidjson::Writer<rapidjson::StringBuffer>& operator*() { return w_; }
    rapidjson::Writer<rapidjson::StringBuffer>* operator->() { return &w_; }
    void key(const char* k) { w_.Key(k); }
    void text(std::string_view v) {
        w_.String(v.data(), static_cast<rapidjson::SizeType>(v.size()));
    }
    // The game reads every value as text: numbers go out as strings.
    void number(int64_t v) {
        // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot
        // run out of room. No terminator is needed because the length is passed on.
        char buf[24];
        auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
        w_.String(buf, static_cast<rapidjson::SizeType>(end - buf));
    }
    std::string take() { return std::string(buffer_.GetString(), buffer_.GetSize()); }

  private:
    // Declared before w_, which is constructed on it; members are initialized in declaration
    // order.
    rapidjson::StringBuffer buffer_;
    rapidjson::Writer<rapidjson::StringBuffer> w_;
};

// Whether an Authorization header carries `token` as a bearer token. Digests of both are
// compared, in constant time, so neither the token's text nor its length can be timed.
bool bearerMatches(std::string_view header, const std::string& token) {
    if (token.empty()) return false;
    constexpr std::string_view scheme = "bearer ";
    if (header.size() <= scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i]) return false;
    std::string_view given = header.substr(scheme.size());
    while (!given.empty() && given.front() == ' ')
        given.remove_prefix(1);
    return constantTimeEquals(sha1Hex(given), sha1Hex(token));
}

// Adds a member to an object the caller has already started and has to end.
void writeSystem(Json& j, const char* code, const char* message) {
    j.key("system");
    j->StartObject();
    j.key("code");
    j.text(code);
    j.key("message");
    j.text(message);
    j->EndObject();
}

// {"system":{"code":C,"message":M}} plus one more text member when `extraKey` is given.
ApiReply system(int status, const char* code, const char* message, const char* extraKey = nullptr,
                int64_t extraValue = 0) {
    Json j;
    j->StartObject();
    writeSystem(j, code, message);
    if (extraKey) {
        j.key(extraKey);
        j.number(extraValue);
    }
    j->EndObject();
    ApiReply r;
    r.status = status;
    r.code = code;
    r.body = j.take();
    return r;
}

ApiReply methodNotAllowed(const char* allow) {
    ApiReply r = GameApi::httpError(405, "method not allowed");
    r.allow = allow;
    return r;
}

// An e-mail is matched byte for byte; only bytes that cannot be part of any address are refused.
bool plausibleEmail(const std::string& email) {
    if (email.empty() || email.size() > kMaxEmailBytes) return false;
    return std::none_of(email.begin(), email.end(), [](char c) {
        // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed, and
        // would count as a control character.
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

// Touches ASCII letters only and ignores the locale, so hex digits sent in either case compare
// alike.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

struct SignedScore {
    int64_t id;
    int64_t score;
};

void writeEntry(Json& j, const RankEntry& e) {
    j->StartObject();
    j.key("ranking");
    j.number(e.rank);
    j.key("id");
    j.number(e.id);
    j.key("point");
    j.number(e.best);
    j->EndObject();
}

// The id and score of a request signed with the score checksum (MD5 of id, score, score). When
// the request is incomplete, malformed or wrongly signed, it is answered here and nothing returns.
std::optional<SignedScore> signedScore(const Query& q, const GameApi::Done& done) {
    const std::string* idText = q.get("id");
    const std::string* scoreText = q.get("score");
    const std::string* checksum = q.get("checksum");
    if (!idText || !scoreText || !checksum) {
        done(GameApi::httpError(400, "missing parameter"));
        return std::nullopt;
    }
    auto id = parseInt64(*idText);
    auto score = parseInt64(*scoreText);
    if (!id || !score || *id < 0) {
        done(system(200, codes::kMalformed, "malformed request"));
        return std::nullopt;
    }
    // The digest covers the parsed numbers written back in decimal, not the raw parameters. For id
    // 7 and score 120 the signed text is "7120120".
    std::string s = std::to_string(*score);
    if (!constantTimeEquals(upper(*checksum), md5Hex(std::to_string(*id) + s + s))) {
        done(system(200, codes::kBadChecksum, "bad checksum"));
        return std::nullopt;
    }
    return SignedScore{*id, *score};
}

} // namespace

GameApi::GameApi(const ServerConfig& config, Storage& storage, const PasswordHasher& hasher,
                 WorkerPool& hashPool, SettingsDocument settings, Scheduler after)
    : config_(config), storage_(storage), hasher_(hasher), hashPool_(hashPool),
      settings_(std::move(settings)),
      limits_(BattleLimits::derive(settings_.body(), config.plausibilityMarginPercent,
                                   config.minInterval)),
      after_(std::move(after)), limiter_(config.rateLimits),
      newPlayers_(config.rateLimits.newPlayersPerMinute, config.rateLimits.maxEntries),
      newBests_(config.rateLimits.newBestsPerMinute, config.rateLimits.maxEntries,
                config.rateLimits.newBestsPerHour),
      points_(limits_.minInterval, config.rateLimits.maxEntries),
      bests_(limits_.minInterval, config.rateLimits.maxEntries),
      replays_(kSignatureWindow, kReplayEntries),
      appChecksum_(md5Hex(config.deviceId + config.appKey)) {}

ApiReply GameApi::httpError(int status, const char* message) {
    std::string code = std::to_string(status);
    return system(status, code.c_str(), message);
}

// The configured ceiling can only lower the limit derived from the settings, not raise it.
int64_t GameApi::scoreLimit() const {
    return std::min(config_.scoreCeiling, limits_.maxScore);
}

void GameApi::handle(const ApiRequest& request, Done done) {
    std::string_view target = request.target;
    size_t qmark = target.find('?');
    std::string path(target.substr(0, qmark));
    std::string query(qmark == std::string_view::npos ? std::string_view()
                                                      : target.substr(qmark + 1));
    bool get = request.method == "GET" || request.method == "HEAD";

    if (path == "/healthz") {
        if (!get) return done(methodNotAllowed("GET, HEAD"));
        // Counts only, for operators watching memory: no key of any table. They tell a
        // stranger how the limiters stand, so only this machine or the token holder sees them.
        Json j;
        j->StartObject();
        j.key("status");
        j.text("ok");
        if (!request.fromLoopback && !bearerMatches(request.authorization, config_.healthzToken)) {
            j->EndObject();
            ApiReply r;
            r.body = j.take();
            return done(std::move(r));
        }
        j.key("limiter_entries");
        j->Uint64(limiter_.trackedKeys());
        j.key("new_player_entries");
        j->Uint64(newPlayers_.trackedKeys());
        j.key("new_best_entries");
        j->Uint64(newBests_.trackedKeys());
        j.key("recent_entries");
        j->Uint64(points_.trackedKeys() + bests_.trackedKeys());
        j.key("password_checks");
        j->Uint64(hasher_.checksRun());
        j.key("password_check_cost");
        j->Uint64(hasher_.checkCostRun());
        j->EndObject();
        ApiReply r;
        r.body = j.take();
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
        return api(Call{std::move(query), request.body, request.clientAddress}, std::move(done));
    }
    done(httpError(404, "not found"));
}

void GameApi::api(const Call& call, Done done) {
    auto q = Query::parse(call.query);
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
        return credentials(name, *q, call, tagged(name));
    }
    if (*f == "getDRUXRanking") {
        const std::string* ref = q->get("ref");
        if (!ref) return submitScore(*q, call, tagged("getDRUXRanking"));
        if (*ref != "drux") return tagged("getDRUXRanking")(httpError(400, "unknown ref"));
        return rankingList(*q, call.address, tagged("getDRUXRanking&ref"));
    }
    done(httpError(400, "unknown function"));
}

void GameApi::credentials(const std::string& f, const Query& q, const Call& call, Done done) {
    const std::string& address = call.address;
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
    // Counted from here, before the hash: parallel guesses cannot slip past the limit.
    auto decision = limiter_.begin(*email, address);
    if (!decision.allowed) return done(system(200, codes::kTooManyAttempts, "too many attempts"));

    bool addPoint = f == "addGamePoints";
    auto start = [this, email = *email, digest = upper(*password), q, call, addPoint, done] {
        auto job = [this, email, digest, q, call, addPoint, done] {
            checkCredentials(email, digest, q, call, addPoint, done);
        };
        if (!hashPool_.post(std::move(job))) {
            // The reservation must be released when the job never runs.
            limiter_.cancel(email, call.address);
            done(system(503, codes::kUnavailable, "busy, try again"));
        }
    };
    if (decision.delay > std::chrono::steady_clock::duration::zero() && after_)
        after_(decision.delay, std::move(start));
    else
        start();
}

void GameApi::checkCredentials(const std::string& email, const std::string& digest, const Query& q,
                               const Call& call, bool addPoint, const Done& done) {
    const std::string& address = call.address;
    auto member = storage_.findMember(email);
    if (!member.ok()) {
        limiter_.cancel(email, address);
        return done(system(503, codes::kUnavailable, "service unavailable"));
    }
    // Unknown e-mails are checked against a dummy hash (of the cost most members' hashes
    // have) so both failures cost the same.
    const std::string& hash = member.value ? member.value->passwordHash : hasher_.dummyHash();
    bool match = hasher_.verify(hash, digest) && member.value.has_value();
    limiter_.finish(email, address, match);
    if (!match) return done(system(200, codes::kBadCredentials, "invalid e-mail or password"));
    if (!addPoint) {
        std::string id, key;
        linkPlayer(*member.value, q, call, id, key);
        if (key.empty()) {
            done(system(200, codes::kOk, "ok"));
        } else {
            Json j;
            j->StartObject();
            writeSystem(j, codes::kOk, "ok");
            j.key("id");
            j.text(id);
            j.key("key");
            j.text(key);
            j->EndObject();
            ApiReply r;
            r.code = codes::kOk;
            r.body = j.take();
            done(std::move(r));
        }
    } else if (auto now = IntervalGate::Clock::now();
               points_.pass(email, 0, now) != IntervalGate::Verdict::Pass) {
        // A replayed or repeated request: one battle cannot have ended since the last point.
        done(system(200, codes::kOk, "ok", "points", member.value->points));
    } else {
        storage_.addMemberPoint(email, [this, email, now, done](StoreResult<int64_t> r) {
            if (!r.ok()) points_.undo(email, now);
            if (r.error == StoreError::NotFound)
                return done(system(200, codes::kBadCredentials, "invalid e-mail or password"));
            if (!r.ok()) return done(system(503, codes::kUnavailable, "service unavailable"));
            done(system(200, codes::kOk, "ok", "points", r.value));
        });
    }
    // After the answer: the player does not wait for the second hash.
    if (hasher_.weakerThanCurrent(member.value->passwordHash)) upgradeHash(*member.value, digest);
}

GameApi::Proof GameApi::prove(int64_t id, const Query& q, const Call& call) {
    auto parts = signing::split(call.query);
    const std::string* t = q.get("t");
    std::optional<int64_t> at = t ? parseInt64(*t) : std::nullopt;
    if (!parts || !at) return Proof::Missing;
    auto keys = storage_.findPlayerKeys(id);
    if (!keys.ok()) return Proof::Unavailable;
    return proofOf(keys.value, id, *at,
                   signing::signingText("POST", kApiPath, parts->signedQuery, call.body),
                   parts->signature);
}

void GameApi::proveAsync(int64_t id, const Query& q, const Call& call,
                         std::function<void(Proof)> done) {
    auto parts = signing::split(call.query);
    const std::string* t = q.get("t");
    std::optional<int64_t> at = t ? parseInt64(*t) : std::nullopt;
    if (!parts || !at) return done(Proof::Missing);
    std::string text = signing::signingText("POST", kApiPath, parts->signedQuery, call.body);
    storage_.findPlayerKeysAsync(
        id, [this, id, at = *at, text = std::move(text), signature = std::move(parts->signature),
             done = std::move(done)](StoreResult<std::vector<std::string>> keys) {
            if (!keys.ok()) return done(Proof::Unavailable);
            done(proofOf(keys.value, id, at, text, signature));
        });
}

GameApi::Proof GameApi::proofOf(const std::vector<std::string>& keys, int64_t id, int64_t at,
                                const std::string& text, const std::string& signature) {
    if (!signing::matches(keys, text, signature)) return Proof::Wrong;
    switch (replays_.admit(id, at)) {
    case ReplayGuard::Verdict::Fresh:
        return Proof::Valid;
    case ReplayGuard::Verdict::Stale:
        return Proof::Stale;
    case ReplayGuard::Verdict::Replayed:
        return Proof::Replayed;
    }
    return Proof::Wrong;
}

ApiReply GameApi::refusedSignature(Proof proof) {
    if (proof == Proof::Unavailable) return system(503, codes::kUnavailable, "service unavailable");
    const char* why = proof == Proof::Missing    ? "request not signed for this player"
                      : proof == Proof::Stale    ? "signature time too far from the server's"
                      : proof == Proof::Replayed ? "signed request already used"
                                                 : "wrong signature for this player";
    return system(200, codes::kBadSignature, why, "time", nowMs());
}

void GameApi::linkPlayer(const MemberRecord& member, const Query& q, const Call& call,
                         std::string& idOut, std::string& keyOut) {
    const std::string* idText = q.get("id");
    std::optional<int64_t> id = idText ? parseInt64(*idText) : std::nullopt;
    const bool proven = id && *id > 0 && prove(*id, q, call) == Proof::Valid;
    int64_t linked = member.playerId;
    if (linked == 0) {
        // The first sign-in that proves an id ties it to the member for good.
        if (!proven) return;
        auto r = storage_.linkMemberPlayer(member.email, *id);
        if (!r.ok()) return;
        linked = r.value;
        if (linked == *id) return;
    } else if (proven && *id == linked) {
        return;
    }
    // Another device, or one that lost its key: it gets a key of its own for the member's id.
    std::string key;
    try {
        key = randomHex(signing::kKeyBytes);
    } catch (const std::exception&) {
        return; // the sign-in stands; the device simply gets no key this time
    }
    if (storage_.addPlayerKey(linked, signing::keyDigest(key)) != StoreError::None) return;
    idOut = std::to_string(linked);
    keyOut = std::move(key);
}

// Possible only right after a successful check, the one moment the digest behind the stored hash
// is at hand. If hashing fails, the old hash stays in place and the next sign-in tries again.
void GameApi::upgradeHash(const MemberRecord& member, const std::string& digest) {
    auto stronger = hasher_.hash(digest);
    if (!stronger) return;
    // Only while the stored hash is still the one just checked: a password changed meanwhile
    // stays changed.
    (void)storage_.upgradeMemberHash(member.email, member.passwordHash, *stronger);
}

void GameApi::submitScore(const Query& q, const Call& call, Done done) {
    std::optional<SignedScore> signedRequest = signedScore(q, done);
    if (!signedRequest) return;
    const int64_t id = signedRequest->id;
    const int64_t score = signedRequest->score;
    if (score < 0 || score > scoreLimit())
        return done(system(200, codes::kScoreRefused, "score out of range"));
    if (id == 0) return done(system(200, codes::kNotRanked, "player not ranked"));
    // Neither read holds this (network) thread: the store answers from its copy or on one of
    // its own threads.
    storage_.lookupPlayerAsync(id, [this, id, score, q, call, done](auto found) {
        if (!found.ok()) return done(system(503, codes::kUnavailable, "service unavailable"));
        if (!found.value) return done(system(200, codes::kNotRanked, "player not ranked"));
        // Only the holder of the player's key changes the player's best.
        proveAsync(
            id, q, call,
            [this, id, score, player = *found.value, address = call.address, done](Proof proof) {
                if (proof != Proof::Valid) return done(refusedSignature(proof));
                submitChecked(id, score, player, address, done);
            });
    });
}

void GameApi::submitChecked(int64_t id, int64_t score, const RankIndex::PlayerState& player,
                            const std::string& address, const Done& done) {
    auto reply = [](int64_t best) { return system(200, codes::kOk, "ok", "best", best); };
    // Bests only grow, so a score that does not beat the current one needs no write.
    if (player.scored && score <= player.best) return done(reply(player.best));
    const std::string key = std::to_string(id);
    const auto now = IntervalGate::Clock::now();
    switch (bests_.pass(key, score, now)) {
    case IntervalGate::Verdict::Pass:
        break;
    case IntervalGate::Verdict::Repeat:
        // The same new best again (a repeated request) while the first is being written.
        return done(reply(player.best));
    case IntervalGate::Verdict::TooSoon:
        return done(system(200, codes::kTooSoon, "a new best sooner than a battle can end", "best",
                           player.best));
    }
    // Per address too: new ids are free, so the per-player interval alone does not bound how
    // many rows one address can plant at the top.
    if (!newBests_.take(address, now)) {
        bests_.undo(key, now);
        return done(system(200, codes::kTooManyAttempts, "too many new bests from this address",
                           "best", player.best));
    }
    storage_.submitScore(
        id, score, address, [this, key, now, done, reply](StoreResult<ScoreResult> r) {
            if (!r.ok() || r.value.outcome != ScoreOutcome::NewBest) bests_.undo(key, now);
            if (!r.ok()) return done(system(503, codes::kUnavailable, "service unavailable"));
            if (r.value.outcome == ScoreOutcome::UnknownPlayer)
                return done(system(200, codes::kNotRanked, "player not ranked"));
            done(reply(r.value.best));
        });
}

void GameApi::rankingList(const Query& q, const std::string& address, Done done) {
    // The list request carries the same signature as a submission. Its score has to parse and
    // match the checksum but is not used further.
    std::optional<SignedScore> signedRequest = signedScore(q, done);
    if (!signedRequest) return;
    const int64_t id = signedRequest->id;
    if (id == 0) return newPlayerRanking(address, std::move(done));
    storage_.rankingFor(id, config_.rankingTop, config_.rankingAround,
                        [this, address, done](StoreResult<std::optional<RankingView>> r) mutable {
                            if (!r.ok())
                                return done(
                                    system(503, codes::kUnavailable, "service unavailable"));
                            // A player whose id this server never handed out gets a fresh id.
                            if (!r.value) return newPlayerRanking(address, std::move(done));
                            ApiReply reply;
                            reply.code = codes::kOk;
                            reply.body = rankingBody(*r.value);
                            done(std::move(reply));
                        });
}

void GameApi::newPlayerRanking(const std::string& address, Done done) {
    // No id is handed out with a 503: the row would stay behind for nobody.
    if (!storage_.rankingAvailable())
        return done(system(503, codes::kUnavailable, "service unavailable"));
    if (!newPlayers_.take(address)) {
        // The game reads "ranking" and "self": an empty board, and no id to keep.
        Json j;
        j->StartObject();
        writeSystem(j, codes::kTooManyAttempts, "too many new players from this address");
        j.key("ranking");
        j->StartArray();
        j->EndArray();
        j.key("self");
        writeEntry(j, RankEntry{0, 0, 0});
        j->EndObject();
        ApiReply r;
        r.code = codes::kTooManyAttempts;
        r.body = j.take();
        return done(std::move(r));
    }
    std::string key;
    try {
        key = randomHex(signing::kKeyBytes);
    } catch (const std::exception&) {
        return done(system(503, codes::kUnavailable, "service unavailable"));
    }
    storage_.createPlayer(signing::keyDigest(key), [this, key, done](StoreResult<int64_t> r) {
        if (!r.ok()) return done(system(503, codes::kUnavailable, "service unavailable"));
        const int64_t id = r.value;
        storage_.rankingFor(
            id, config_.rankingTop, config_.rankingAround,
            [this, id, key, done](StoreResult<std::optional<RankingView>> v) {
                if (!v.ok()) {
                    // The ranking went away between the check and the list (a reload).
                    storage_.discardNewPlayer(id);
                    return done(system(503, codes::kUnavailable, "service unavailable"));
                }
                ApiReply reply;
                reply.code = codes::kOk;
                reply.body =
                    rankingBody(v.value.value_or(RankingView{{}, RankEntry{0, id, 0}}), key);
                done(std::move(reply));
            });
    });
}

std::string GameApi::rankingBody(const RankingView& view, const std::string& key) {
    Json j;
    j->StartObject();
    j.key("ranking");
    j->StartArray();
    for (const auto& row : view.rows)
        writeEntry(j, row);
    j->EndArray();
    j.key("self");
    writeEntry(j, view.self);
    // A new player's key: the only time it is ever sent (the server keeps its digest).
    if (!key.empty()) {
        j.key("key");
        j.text(key);
    }
    j.key("time");
    j.number(nowMs());
    j->EndObject();
    return j.take();
}

} // namespace pbserver
