#include "storage/RedisRanking.h"

#include <hiredis/hiredis.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace pbserver::redisrank {
namespace {

bool parseInt(const char*& p, const char* end, int64_t& out) {
    const char* start = p;
    bool negative = p < end && *p == '-';
    if (negative) ++p;
    int64_t v = 0;
    while (p < end && *p >= '0' && *p <= '9')
        v = v * 10 + (*p++ - '0');
    out = negative ? -v : v;
    return p > start + (negative ? 1 : 0);
}

bool isText(const redisReply* r) {
    return r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS;
}

std::string_view textOf(const redisReply* r) {
    return {r->str, r->len};
}

bool wholeInt(std::string_view s, int64_t& out) {
    const char* p = s.data();
    return parseInt(p, s.data() + s.size(), out) && p == s.data() + s.size();
}

[[noreturn]] void unknownForm(const char* what) {
    throw redis::Error(std::string("redis: ") + what + " of an unknown form (run `ranks rebuild`)");
}

// Every change is appended to the log in the script that makes it, numbered by meta's "logn"
// and tagged with the build of the ranking it went into, so that instances following the log
// notice an entry they missed (trimmed away) and a ranking that was rebuilt or lost.
#define PB_LOG_CHANGE(META, LOG, LENGTH, ...)                                                      \
    "local m = redis.call('HMGET', " META ", 'gen', 'epoch')\n"                                    \
    "local n = redis.call('HINCRBY', " META ", 'logn', 1)\n"                                       \
    "redis.call('XADD', " LOG ", 'MAXLEN', '~', " LENGTH ", '*', 'n', n, 't', "                    \
    "(m[1] or '') .. '|' .. (m[2] or '0'), " __VA_ARGS__ ")\n"

// The fence every write of a rebuild passes first (see kTakeLease).
#define PB_FENCED(LOCK, GEN, TOKEN, NUMBER, LEASE)                                                 \
    "if redis.call('GET', " LOCK ") ~= " TOKEN " or redis.call('GET', " GEN ") ~= " NUMBER         \
    " then return redis.error_reply('FENCED: this rebuild lost its lease') end\n"                  \
    "redis.call('PEXPIRE', " LOCK ", " LEASE ")\n"

} // namespace

Keys::Keys(const std::string& prefix)
    : rank(prefix + "rank"), players(prefix + "players"), meta(prefix + "meta"),
      log(prefix + "log"), ids(prefix + "ids"), fences(prefix + "fences"),
      rebuildLock(prefix + "rebuild-lock"), rebuildGen(prefix + "rebuild-gen") {}

std::string memberOf(int64_t seq, int64_t id, int64_t best) {
    char buf[72];
    std::snprintf(buf, sizeof buf, "%019" PRId64 ":%" PRId64 ":%" PRId64, seq, id, best);
    return buf;
}

std::string valueOf(int64_t id, const RankIndex::PlayerState& state) {
    if (!state.scored) return {};
    return std::to_string(state.best) + " " + memberOf(state.reachedSeq, id, state.best);
}

std::optional<RankIndex::PlayerState> parseState(std::string_view v) {
    RankIndex::PlayerState s{true, false, 0, 0};
    if (v.empty()) return s;
    const char* p = v.data();
    const char* end = p + v.size();
    if (!parseInt(p, end, s.best) || p == end || *p++ != ' ' || !parseInt(p, end, s.reachedSeq))
        return std::nullopt;
    s.scored = true;
    return s;
}

RankEntry rowOfMember(const redisReply* r) {
    RankEntry e;
    if (r->type != REDIS_REPLY_STRING) unknownForm("a ranking member");
    const char* p = r->str;
    const char* end = p + r->len;
    int64_t seq = 0;
    if (!parseInt(p, end, seq) || p == end || *p++ != ':' || !parseInt(p, end, e.id) || p == end ||
        *p++ != ':' || !parseInt(p, end, e.best))
        unknownForm("a ranking member");
    return e;
}

std::string generationOf(redis::Conn& r) {
    return "layout2:" + r.runId();
}

std::string tagOf(std::string_view gen, std::string_view epoch) {
    return std::string(gen) + "|" + (epoch.empty() ? std::string("0") : std::string(epoch));
}

bool isMark(const redisReply* r) {
    return r->type == REDIS_REPLY_STRING && textOf(r) == kMark;
}

std::string nilToEmpty(const redisReply* r) {
    return r->type == REDIS_REPLY_NIL ? std::string() : redis::asString(r);
}

bool rankingCurrent(redis::Conn& r, const Keys& keys) {
    const std::string mark(kMark);
    auto got = r.pipeline(
        {{"HGET", keys.meta, "gen"}, {"HGET", keys.players, mark}, {"ZSCORE", keys.rank, mark}});
    const std::string gen = generationOf(r);
    return nilToEmpty(got[0].get()) == gen && nilToEmpty(got[1].get()) == gen &&
           got[2]->type != REDIS_REPLY_NIL;
}

std::vector<LogEntry> parseEntries(const redisReply* r) {
    std::vector<LogEntry> out;
    if (r->type == REDIS_REPLY_NIL) return out;
    if (r->type != REDIS_REPLY_ARRAY) unknownForm("a ranking log reply");
    out.reserve(r->elements);
    for (size_t i = 0; i < r->elements; ++i) {
        const redisReply* item = r->element[i];
        if (item->type != REDIS_REPLY_ARRAY || item->elements != 2 || !isText(item->element[0]) ||
            item->element[1]->type != REDIS_REPLY_ARRAY)
            unknownForm("a ranking log entry");
        LogEntry e;
        e.streamId = std::string(textOf(item->element[0]));
        const redisReply* fields = item->element[1];
        bool haveN = false, haveId = false, haveValue = false, dropped = false;
        for (size_t f = 0; f + 1 < fields->elements; f += 2) {
            const redisReply* k = fields->element[f];
            const redisReply* v = fields->element[f + 1];
            if (!isText(k) || !isText(v)) unknownForm("a ranking log entry");
            const std::string_view key = textOf(k), value = textOf(v);
            if (key == "n") {
                haveN = wholeInt(value, e.n);
            } else if (key == "t") {
                e.tag = std::string(value);
            } else if (key == "r") {
                e.reset = true;
            } else if (key == "k") {
                e.force = true;
                dropped = value == "d";
            } else if (key == "i") {
                haveId = wholeInt(value, e.id) && e.id > 0;
            } else if (key == "v") {
                auto s = parseState(value);
                haveValue = s.has_value();
                if (s) e.state = *s;
            }
        }
        if (!haveN || (!e.reset && (!haveId || !haveValue))) unknownForm("a ranking log entry");
        if (dropped) e.state = {};
        out.push_back(std::move(e));
    }
    return out;
}

// Only a higher best replaces the stored one, so writes racing in from several instances
// settle on the highest (and the log only ever carries raises).
const std::string kPushBest = R"lua(
local fence = redis.call('HGET', KEYS[5], ARGV[1])
if fence and tonumber(ARGV[6]) < tonumber(fence) then return 0 end
local cur = redis.call('HGET', KEYS[2], ARGV[1])
if cur and cur ~= '' then
  local best, member = string.match(cur, '^(%S+) (%S+)$')
  if best and tonumber(best) >= tonumber(ARGV[2]) then return 0 end
  if member then redis.call('ZREM', KEYS[1], member) end
end
local value = ARGV[2] .. ' ' .. ARGV[3]
redis.call('ZADD', KEYS[1], ARGV[4], ARGV[3])
redis.call('HSET', KEYS[2], ARGV[1], value)
)lua" PB_LOG_CHANGE("KEYS[3]", "KEYS[4]", "ARGV[5]", "'i', ARGV[1], 'v', value") R"lua(
return 1
)lua";

// Older instances read these entries as raises of the same value (a lower best or an unscored
// player then changes nothing there): every instance should run this version first.
const std::string kSetStates = R"lua(
for i = 2, #ARGV, 4 do
  local id, kind, value, fence = ARGV[i], ARGV[i + 1], ARGV[i + 2], ARGV[i + 3]
  if fence ~= '0' then
    local old = redis.call('HGET', KEYS[5], id)
    if not old or tonumber(old) < tonumber(fence) then redis.call('HSET', KEYS[5], id, fence) end
  end
  local cur = redis.call('HGET', KEYS[2], id)
  if cur and cur ~= '' then
    local member = string.match(cur, '^%S+ (%S+)$')
    if member then redis.call('ZREM', KEYS[1], member) end
  end
  if kind == 'd' then
    redis.call('HDEL', KEYS[2], id)
  else
    redis.call('HSET', KEYS[2], id, value)
    local best, member = string.match(value, '^(%S+) (%S+)$')
    if best then redis.call('ZADD', KEYS[1], '-' .. best, member) end
  end
)lua" PB_LOG_CHANGE("KEYS[3]", "KEYS[4]", "ARGV[1]", "'i', id, 'k', kind, 'v', value") R"lua(
end
return 1
)lua";

// The high-water mark of ids rises in the same step, so no player known to the ranking has
// an id above it.
const std::string kAddPlayer = R"lua(
local high = tonumber(redis.call('GET', KEYS[4]) or '0') or 0
if high < tonumber(ARGV[1]) then redis.call('SET', KEYS[4], ARGV[1]) end
if redis.call('HEXISTS', KEYS[5], ARGV[1]) == 1 then return 0 end
if redis.call('HSETNX', KEYS[1], ARGV[1], '') == 0 then return 0 end
)lua" PB_LOG_CHANGE("KEYS[2]", "KEYS[3]", "ARGV[2]", "'i', ARGV[1], 'v', ''") R"lua(
return 1
)lua";

const std::string kTakeLease = R"lua(
if redis.call('SET', KEYS[1], ARGV[1], 'NX', 'PX', ARGV[2]) then
  return redis.call('INCR', KEYS[2])
end
return 0
)lua";

const std::string kRenewLease = R"lua(
if redis.call('GET', KEYS[1]) == ARGV[1] and redis.call('GET', KEYS[2]) == ARGV[2] then
  redis.call('PEXPIRE', KEYS[1], ARGV[3])
  return 1
end
return 0
)lua";

// unpack() in chunks: Lua's stack holds a few thousand values at most.
const std::string kRebuildBatch =
    std::string(PB_FENCED("KEYS[1]", "KEYS[2]", "ARGV[1]", "ARGV[2]", "ARGV[3]")) +
    R"lua(
if ARGV[4] == '1' then redis.call('DEL', KEYS[3], KEYS[4]) end
local last = 5 + tonumber(ARGV[5])
local i = 6
while i <= last do
  local j = math.min(i + 999, last)
  redis.call('HSET', KEYS[3], unpack(ARGV, i, j))
  i = j + 1
end
i = last + 1
while i <= #ARGV do
  local j = math.min(i + 999, #ARGV)
  redis.call('ZADD', KEYS[4], unpack(ARGV, i, j))
  i = j + 1
end
return 1
)lua";

const std::string kMarkCurrent =
    std::string(PB_FENCED("KEYS[2]", "KEYS[3]", "ARGV[2]", "ARGV[3]", "ARGV[4]")) +
    R"lua(
redis.call('HSET', KEYS[1], 'gen', ARGV[1])
return 1
)lua";

// Swaps the rebuilt ranking in at once and marks it not ready ("gen" gone) until what was
// written meanwhile has been applied; the new epoch and the reset entry tell every instance to
// load it anew.
const std::string kSwap =
    std::string(PB_FENCED("KEYS[7]", "KEYS[8]", "ARGV[2]", "ARGV[3]", "ARGV[4]")) +
    R"lua(
for i = 1, 2 do
  if redis.call('EXISTS', KEYS[i + 2]) == 1 then
    redis.call('RENAME', KEYS[i + 2], KEYS[i])
  else
    redis.call('DEL', KEYS[i])
  end
end
redis.call('HDEL', KEYS[5], 'gen')
redis.call('HINCRBY', KEYS[5], 'epoch', 1)
)lua" PB_LOG_CHANGE("KEYS[5]", "KEYS[6]", "ARGV[1]", "'r', '1'") R"lua(
return 1
)lua";

// Raises the stored high-water mark of player ids to ARGV[1]; it never goes down.
const std::string kRaiseIds = R"lua(
local v = tonumber(redis.call('GET', KEYS[1]) or '0') or 0
if v < tonumber(ARGV[1]) then redis.call('SET', KEYS[1], ARGV[1]) end
return 0
)lua";

// Lets go of the rebuild lock only if it is still ours.
const std::string kUnlock = R"lua(
if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end
return 0
)lua";

} // namespace pbserver::redisrank
