// puzzle-battle-verify: replays battle records for the game server, one after the other, with
// the game's own rules and no window, audio device or network.
//
//     puzzle-battle-verify --resources DIR
//
// Standard input carries frames: a 32-bit little-endian length, then that many bytes. The
// first frame is the text of the settings document the server serves; every later frame is
// one record. For every record one JSON line goes to standard output:
//     {"ok":true,"error":"","matches":true,"outcome":"win","score":123,"ticks":3918,
//      "seed":"...","claimed":{"outcome":"win","score":123,"ticks":3918}}
// "ok" false with "error" when the record cannot be read or was played with other settings.
// The process ends at the end of its input. The server runs it as a child with its memory
// capped and its time per record bounded, so a hostile record can only stop this process.
#include "battle/BattleRecord.h"
#include "battle/BattleReplay.h"

#include "platform/backends/headless/JsonWriter.h"
#include "platform/core/FileUtils.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

// The settings document and a record are both far below this.
constexpr uint32_t kMaxFrame = BattleRecord::kMaxBytes;

bool readAll(int fd, char* out, size_t n) {
    while (n > 0) {
        ssize_t got = ::read(fd, out, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t n = text.size();
    while (n > 0) {
        ssize_t put = ::write(fd, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

// One frame, or nothing at the end of the input or on a frame no server sends.
std::optional<std::string> readFrame(int fd) {
    unsigned char head[4];
    if (!readAll(fd, reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
    const uint32_t size = head[0] | head[1] << 8 | head[2] << 16 | uint32_t{head[3]} << 24;
    if (size > kMaxFrame) return std::nullopt;
    std::string bytes(size, '\0');
    if (size > 0 && !readAll(fd, bytes.data(), size)) return std::nullopt;
    return bytes;
}

std::string answer(const std::string& bytes, const std::string& settings) {
    std::string error;
    std::optional<BattleRecord> record = BattleRecord::decode(bytes, &error);
    ReplayResult r;
    if (record)
        r = BattleReplay::verify(bytes, settings);
    else
        r.error = error;
    platform::headless::JsonWriter w;
    w.beginObject();
    w.key("ok").value(r.ok);
    w.key("error").value(r.error);
    w.key("matches").value(r.ok && r.matchesRecord);
    w.key("outcome").value(BattleRecord::outcomeName(r.outcome));
    w.key("score").value(static_cast<int64_t>(r.score));
    w.key("ticks").value(static_cast<int64_t>(r.ticks));
    if (record) {
        w.key("seed").value(std::to_string(record->seed));
        w.key("claimed").beginObject();
        w.key("outcome").value(BattleRecord::outcomeName(record->result.outcome));
        w.key("score").value(static_cast<int64_t>(record->result.score));
        w.key("ticks").value(static_cast<int64_t>(record->result.ticks));
        w.endObject();
    }
    w.endObject();
    return w.take() + "\n";
}

} // namespace

int main(int argc, char** argv) {
    std::string resources;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--resources") == 0 && i + 1 < argc) {
            resources = argv[++i];
        } else {
            std::fprintf(stderr, "usage: puzzle-battle-verify --resources DIR\n");
            return 2;
        }
    }
    if (resources.empty()) {
        std::fprintf(stderr, "usage: puzzle-battle-verify --resources DIR\n");
        return 2;
    }
    // The answers get a descriptor of their own; anything else the game would print goes to
    // standard error, so no stray line can pass for an answer.
    const int answers = ::dup(STDOUT_FILENO);
    if (answers < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 1;
    platform::FileUtils::getInstance().setResourceRoot(resources);

    std::optional<std::string> settings = readFrame(STDIN_FILENO);
    if (!settings) return 1;
    while (std::optional<std::string> record = readFrame(STDIN_FILENO)) {
        if (!writeAll(answers, answer(*record, *settings))) return 1;
    }
    return 0;
}
