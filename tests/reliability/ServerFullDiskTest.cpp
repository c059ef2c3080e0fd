// The game server on a full disk: the real binary runs under a file-size limit (RLIMIT_FSIZE,
// SIGXFSZ ignored) so its database writes fail with EFBIG as on a full volume, and on a
// database directory mounted read-only. A failed write must never be acknowledged, nothing
// acknowledged may be lost, and reads keep being served.

#ifdef PB_HAVE_SERVER

#include "ReliabilitySupport.h"
#include "ServerProcess.h"
#include "TestClient.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <rapidjson/document.h>
#include <sstream>

using namespace pbtest;

namespace {

// Bests and points follow each other faster than battles could end, all from one address and
// one account.
const std::vector<std::string> kRapidWrites = {
    "--min-interval-ms",    "0", "--new-bests-per-minute", "1000000",
    "--new-bests-per-hour", "0", "--login-ok-per-email",   "1000000"};

const std::string kUdid = PB_GAME_DEVICE_ID;
const std::string kKey = PB_GAME_APP_KEY;
// The log check in the first test also searches for the bare word filler, so a change of this
// address must be carried over there.
const std::string kEmail = "filler@example.com";
const std::string kPassword = "full disk password";

// The limit is inherited through fork and exec; this process keeps it only while the child
// is being started, so the test's own files are never limited.
bool startUnderFileSizeLimit(ServerProcess& server, rlim_t bytes) {
    // The default action of SIGXFSZ would end the server at its first write past the limit;
    // ignored, it lets the write return an error that the server has to handle.
    std::signal(SIGXFSZ, SIG_IGN); // an ignored signal stays ignored across exec
    rlimit old{};
    if (::getrlimit(RLIMIT_FSIZE, &old) != 0) return false;
    // Only the soft limit drops. The hard limit stays as it was, because a process without
    // privileges could not raise it again when the old values are put back.
    rlimit limited{bytes, old.rlim_max};
    if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) return false;
    // The result is held in a variable so that the old limit comes back whether or not the server
    // started.
    const bool started = server.start(kRapidWrites);
    ::setrlimit(RLIMIT_FSIZE, &old);
    return started;
}

// Asks for a ranking with id 0, which makes the server create a player and name it in the reply's
// self object. Ids travel as JSON strings, hence the conversion. Returns 0 when the reply has no
// self, so callers check for an id above 0.
int64_t newPlayer(ServerProcess& server) {
    rapidjson::Document d;
    d.Parse(httpRequest(server.port(), "POST", rankingTarget(0)).body.c_str());
    if (!d.IsObject() || !d.HasMember("self")) return 0;
    return std::stoll(d["self"]["id"].GetString());
}

// The player's own best from a ranking request; -1 when the reply has none.
int64_t bestOf(ServerProcess& server, int64_t id) {
    rapidjson::Document d;
    d.Parse(httpRequest(server.port(), "POST", rankingTarget(id)).body.c_str());
    if (!d.IsObject() || !d.HasMember("self")) return -1;
    // A reply about another player counts as no reply, so a stranger's points cannot pass for this
    // player's best.
    if (std::stoll(d["self"]["id"].GetString()) != id) return -1;
    return std::stoll(d["self"]["point"].GetString());
}

int64_t memberPoints(const ServerProcess& server, const std::string& email) {
    std::string list;
    if (server.run({"member", "list"}, "", &list) != 0) return -1;
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(email + "\t", 0) == 0) return std::stoll(line.substr(email.size() + 1));
    return -1;
}

// Returns the rows of SQLite's own check joined together; a sound database gives the single row
// ok. The open flags leave out SQLITE_OPEN_CREATE, so a missing file is an error and not a new,
// empty database that would pass.
std::string integrityCheck(const std::filesystem::path& db) {
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed as
        // well.
        sqlite3_close(handle);
        return "cannot open";
    }
    std::string result;
    sqlite3_exec(
        handle, "PRAGMA integrity_check",
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) += values[0] ? values[0] : "NULL";
            // Any other value would make sqlite3_exec stop before the remaining rows.
            return 0;
        },
        &result, nullptr);
    sqlite3_close(handle);
    return result;
}

// Gives an empty string for a body that is not a JSON object, a missing field or a field that is
// not a string. Callers that turn the result into a number first check for code 100, since
// std::stoll throws on an empty string.
std::string jsonField(const std::string& body, const char* name) {
    rapidjson::Document d;
    d.Parse(body.c_str());
    if (!d.IsObject() || !d.HasMember(name) || !d[name].IsString()) return "";
    return d[name].GetString();
}

// Three server runs share one database: one without a limit creates the players, one under the
// limit writes until writes fail, and one without a limit shows what really reached the disk.
TEST(ServerFullDisk, FailedWritesAreRefusedReadsGoOnAndAcknowledgedDataSurvives) {
    TempDir dir;
    ServerProcess server(dir.path());
    ASSERT_TRUE(server.addMember(kEmail, kPassword));
    ASSERT_TRUE(server.start(kRapidWrites));
    // Creating a player is itself a write, so the players are made while there is still room.
    std::vector<int64_t> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(newPlayer(server));
    for (int64_t id : ids)
        ASSERT_GT(id, 0);
    // A process takes over the limit when it is forked, so this server has to end before a limited
    // one can take its place.
    ASSERT_EQ(server.stop(), 0);

    // Room for a few dozen commits in the write-ahead log, then every write fails.
    ASSERT_TRUE(startUnderFileSizeLimit(server, 160 * 1024));
    // ackedBest holds only scores the server confirmed, while lastSent counts every attempt,
    // refused ones too. The difference between them is what the later checks rely on.
    std::map<int64_t, int64_t> ackedBest, lastSent;
    int64_t ackedPoints = 0;
    int acked = 0, refused = 0, readsAfterFailure = 0;
    const auto login = loginTarget("loginDRUX", kEmail, kPassword, kUdid, kKey);
    const auto addPoint = loginTarget("addGamePoints", kEmail, kPassword, kUdid, kKey);
    // Each round sends two writes, so the loop ends soon after the 30th refusal, or after 300
    // writes if the limit never bites.
    for (int round = 0; round < 150 && refused < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int64_t id = ids[round % ids.size()];
        // Each player's scores run 10, 20, 30 and go on rising after a refusal, so each one is a
        // new best that needs a write. With four players and 150 rounds they stay at or below 380,
        // which leaves the 4000 sent at the end a new best too.
        const int64_t score = ++lastSent[id] * 10;
        HttpResult s = httpRequest(server.port(), "POST", scoreTarget(id, score));
        HttpResult p = httpRequest(server.port(), "POST", addPoint);
        for (const HttpResult* r : {&s, &p}) {
            const std::string code = replyCode(r->body);
            if (code == "100") {
                EXPECT_EQ(r->status, 200);
                ++acked;
            } else {
                // Only a storage failure may stop a valid write; never a crash or silence.
                EXPECT_EQ(code, "110") << r->body;
                EXPECT_EQ(r->status, 503);
                ++refused;
            }
        }
        if (replyCode(s.body) == "100") {
            EXPECT_EQ(jsonField(s.body, "best"), std::to_string(score));
            ackedBest[id] = score;
        }
        if (replyCode(p.body) == "100") {
            const int64_t points = std::stoll(jsonField(p.body, "points"));
            // Exactly one more than the last confirmed total: had a refused call still added its
            // point, the next confirmed one would show a jump of two.
            EXPECT_EQ(points, ackedPoints + 1);
            ackedPoints = points;
        }
        if (refused > 0) {
            // Reads need no room: rankings come from memory, logins from the database.
            EXPECT_EQ(replyCode(httpRequest(server.port(), "POST", login).body), "100");
            // A refused score must not show up in the ranking either. After 40 confirmed and 50
            // refused the answer has to be 40, and 0 for a player with nothing confirmed yet.
            EXPECT_EQ(bestOf(server, id), ackedBest.count(id) ? ackedBest[id] : 0);
            ++readsAfterFailure;
        }
    }
    reliability::figure("server full disk", std::to_string(acked) + " writes acknowledged, " +
                                                std::to_string(refused) + " refused, " +
                                                std::to_string(readsAfterFailure) +
                                                " rounds of reads after the first refusal");
    // Shows that the limited server first had room to write, so the run covers both success and
    // failure.
    EXPECT_GT(acked, 10);
    ASSERT_GE(refused, 30) << "the limit never made a write fail";
    EXPECT_EQ(httpRequest(server.port(), "GET", "/healthz").status, 200);

    const std::string errors = server.errors();
    // The bare name is searched for as well, to catch an address that was logged only in part.
    for (const std::string& secret : {kEmail, kPassword, std::string("filler")})
        EXPECT_EQ(errors.find(secret), std::string::npos) << secret;
    // One line for the episode, not one per refused request: the log shares the full disk.
    std::istringstream errorLines(errors);
    std::vector<std::string> storageLines;
    for (std::string line; std::getline(errorLines, line);)
        if (line.rfind("storage:", 0) == 0) storageLines.push_back(line);
    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(storageLines.size(), 1u) << errors;
    EXPECT_NE(storageLines[0].find("writes failing"), std::string::npos) << storageLines[0];

    // A clean stop even though the closing checkpoint has no room either.
    EXPECT_EQ(server.stop(), 0) << server.errors();
    ASSERT_TRUE(server.start(kRapidWrites)); // no limit now
    // The new process has to load the bests from disk. A lost score would show as too low, a
    // refused one that was stored after all as too high.
    for (int64_t id : ids) {
        SCOPED_TRACE("player " + std::to_string(id));
        EXPECT_EQ(bestOf(server, id), ackedBest.count(id) ? ackedBest[id] : 0);
    }
    EXPECT_EQ(memberPoints(server, kEmail), ackedPoints);
    // Writes work again once there is room.
    EXPECT_EQ(replyCode(httpRequest(server.port(), "POST", scoreTarget(ids[0], 4000)).body), "100");
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(integrityCheck(server.dbPath()), "ok");
}

// Starts the server in a private mount namespace where `roDir` (holding the database) is a
// read-only bind of itself; the rest of the file system, and the host's mounts, are untouched.
struct ReadOnlyServer {
    // Above 0 only while there is a child to signal and reap. It goes back to -1 after each
    // waitpid in start and stop, so a number the system may have reused is never signalled.
    pid_t pid = -1;
    uint16_t port = 0;
    // 77 means the private mounts could not be set up, 127 that the binary could not be executed,
    // and -1 that a signal ended the child.
    int exitStatus = -2; // set when it exited instead of listening
    std::string errPath;

    // Forks a child that sets up its mounts and then becomes the server, while the parent reads
    // the child's standard output until the first full line. True means the port is known; after a
    // child that exited without announcing one, exitStatus tells how it ended. roDir must already
    // exist, as it is mounted onto itself.
    bool start(const std::filesystem::path& work, const std::filesystem::path& roDir) {
        errPath = (work / "ro-server.err").string();
        std::vector<std::string> args = {ServerProcess::binary(),
                                         "serve",
                                         "--listen",
                                         "127.0.0.1:0",
                                         "--settings",
                                         PB_SERVER_TEST_FIXTURES "/data.txt",
                                         "--access-log",
                                         "off",
                                         "--db",
                                         (roDir / "server.db").string(),
                                         "--argon2-memory-kib",
                                         "64",
                                         "--argon2-iterations",
                                         "1"};
        int out[2];
        if (pipe(out) != 0) return false;
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            // The order matters. The new namespace comes first, then private propagation, without
            // which the mounts could spread back to the host. The bind turns the directory into a
            // mount of its own, and only the remount makes it read-only, since a plain bind
            // ignores that flag.
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(roDir.c_str(), roDir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(nullptr, roDir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                        nullptr) != 0)
                _exit(77);
            dup2(out[1], STDOUT_FILENO);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (err >= 0) dup2(err, STDERR_FILENO);
            close(out[0]);
            close(out[1]);
            // execv wants an array of pointers closed by a null; the pointers lead into args,
            // which stays alive until the call.
            std::vector<char*> v;
            for (auto& a : args)
                v.push_back(a.data());
            v.push_back(nullptr);
            execv(v[0], v.data());
            // Reached only when execv fails. _exit leaves without running the exit handlers and
            // buffer flushes copied from the test process.
            _exit(127);
        }
        // While the parent held its own write end, the pipe would never report its end, and a
        // child that died early would cost the full ten seconds.
        close(out[1]);
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (line.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            // Waiting in slices of 100 ms lets the loop look at its deadline even when the child
            // prints nothing.
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
        close(out[0]);
        const std::string marker = "listening on 127.0.0.1:";
        if (auto at = line.find(marker); at != std::string::npos) {
            port = static_cast<uint16_t>(std::stoi(line.substr(at + marker.size())));
            return true;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    // Asks the server to end and returns its exit code, or -1 if a signal ended it. Without a
    // running child it returns exitStatus as it stands.
    int stop() {
        if (pid <= 0) return exitStatus;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string errors() const {
        std::ifstream in(errPath);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // A failed ASSERT leaves the test before stop is called; the child is then killed and reaped
    // here.
    ~ReadOnlyServer() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Two outcomes are accepted on the read-only directory: the server refuses to start and says why,
// or it serves reads and refuses each write. Either way the data must be unchanged afterwards.
TEST(ServerFullDisk, ReadOnlyDatabaseDirectoryNeverAcknowledgesAWrite) {
    TempDir dir;
    const auto roDir = dir.path() / "db";
    std::filesystem::create_directories(roDir);
    // The database gets a subdirectory of its own, so the error log in the directory above can
    // still be written.
    ServerProcess server(dir.path(), {}, {"--db", (roDir / "server.db").string()});
    ASSERT_TRUE(server.addMember(kEmail, kPassword));
    ASSERT_TRUE(server.start(kRapidWrites));
    const int64_t id = newPlayer(server);
    ASSERT_GT(id, 0);
    ASSERT_EQ(replyCode(httpRequest(server.port(), "POST", scoreTarget(id, 500)).body), "100");
    ASSERT_EQ(server.stop(), 0);

    ReadOnlyServer ro;
    const bool listening = ro.start(dir.path(), roDir);
    // Has to come before the next branch, which would take the failed mount for a server that
    // refused to start and look for its message.
    if (!listening && ro.exitStatus == 77) GTEST_SKIP() << "no private mount namespace here";
    if (!listening) {
        // Refusing to start is sound as long as it says why.
        EXPECT_NE(ro.exitStatus, 0);
        const std::string errors = ro.errors();
        EXPECT_NE(errors.find("cannot use database " + (roDir / "server.db").string()),
                  std::string::npos)
            << errors;
        EXPECT_NE(errors.find("writable"), std::string::npos) << errors;
    } else {
        const auto addPoint = loginTarget("addGamePoints", kEmail, kPassword, kUdid, kKey);
        struct Write {
            const char* name;
            std::string target;
        } writes[] = {{"new best", scoreTarget(id, 900)},
                      {"new player", rankingTarget(0)},
                      {"add point", addPoint}};
        // 900 beats the stored 500, so the first request needs a real write and cannot be answered
        // as an old score.
        for (const Write& w : writes) {
            SCOPED_TRACE(w.name);
            HttpResult r = httpRequest(ro.port, "POST", w.target);
            EXPECT_EQ(replyCode(r.body), "110") << r.body;
            EXPECT_EQ(r.status, 503);
        }
        EXPECT_EQ(replyCode(httpRequest(ro.port, "POST",
                                        loginTarget("loginDRUX", kEmail, kPassword, kUdid, kKey))
                                .body),
                  "100");
        rapidjson::Document d;
        d.Parse(httpRequest(ro.port, "POST", rankingTarget(id)).body.c_str());
        ASSERT_TRUE(d.IsObject() && d.HasMember("self"));
        // The refused 900 must not have entered the ranking the server answers from.
        EXPECT_STREQ(d["self"]["point"].GetString(), "500");
        ro.stop();
    }

    // The read-only mount existed only in the child's namespace, so this server can write to the
    // same directory again.
    ASSERT_TRUE(server.start(kRapidWrites));
    EXPECT_EQ(bestOf(server, id), 500);
    EXPECT_EQ(memberPoints(server, kEmail), 0);
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(integrityCheck(roDir / "server.db"), "ok");
}

} // namespace

#endif
