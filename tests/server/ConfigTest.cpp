/*
 * Checks how command-line arguments, environment values and a config file are merged into one
 * configuration, and how bad input is refused. The tests go through a helper that hands the parser
 * a map in place of environment lookups. Refusal shows as an empty optional, with the reason left
 * in the error string. Tests share no state, and those needing a config file write it in their own
 * temporary directory.
 */
#include "core/Config.h"

#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

using pbserver::parseCommandLine;

namespace {
std::optional<pbserver::CommandLine> parse(const std::vector<std::string>& args,
                                           const std::map<std::string, std::string>& env,
                                           std::string& error) {
    return parseCommandLine(
        args,
        [&env](const char* name) -> const char* {
            // An absent name gives null, which keeps it distinct from a variable set to an empty
            // string. The returned pointer refers into the map, so the map must outlive the parse
            // call.
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        },
        error);
}
} // namespace

TEST(Config, DefaultsMatchTheGameBuild) {
    std::string error;
    auto cl = parse({}, {}, error);
    ASSERT_TRUE(cl) << error;
    EXPECT_TRUE(cl->words.empty());
    EXPECT_EQ(cl->config.deviceId, PB_GAME_DEVICE_ID);
    EXPECT_EQ(cl->config.appKey, PB_GAME_APP_KEY);
    EXPECT_EQ(cl->config.listenHost, "127.0.0.1");
    EXPECT_EQ(cl->config.listenPort, 8080);
    EXPECT_EQ(cl->config.argon2.memoryKiB, 19u * 1024);
    EXPECT_EQ(cl->config.argon2.iterations, 2u);
    EXPECT_EQ(cl->config.argon2.parallelism, 1u);
}

TEST(Config, FlagBeatsEnvironmentBeatsFile) {
    pbtest::TempDir dir;
    auto file = dir.path() / "server.conf";
    // The unnamed stream closes at the end of this statement, so the text is on disk before
    // parsing reads it.
    std::ofstream(file) << "# comment\napp-key = fromfile\ndevice-id=FILEDEVICE\nthreads = 3\n";
    std::string error;
    auto cl = parse({"serve", "--config", file.string(), "--app-key", "fromflag"},
                    {{"PB_SERVER_APP_KEY", "fromenv"}, {"PB_SERVER_THREADS", "5"}}, error);
    ASSERT_TRUE(cl) << error;
    EXPECT_EQ(cl->config.appKey, "fromflag");
    // The file says 3 and the environment 5, with no flag given, so 5 wins.
    EXPECT_EQ(cl->config.threads, 5u);
    EXPECT_EQ(cl->config.deviceId, "FILEDEVICE");
    EXPECT_EQ(cl->words, std::vector<std::string>{"serve"});
}

TEST(Config, RefusesBadValuesWithoutEchoingThem) {
    struct Case {
        std::vector<std::string> args;
        const char* mention;
    } cases[] = {
        {{"--listen", "nowhere"}, "--listen"}, {{"--listen", "127.0.0.1:70000"}, "--listen"},
        {{"--threads", "0"}, "--threads"},     {{"--bogus", "1"}, "--bogus"},
        {{"--db"}, "needs a value"},           {{"--sync", "sometimes"}, "--sync"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::string error;
        EXPECT_FALSE(parse(c.args, {}, error));
        EXPECT_NE(error.find(c.mention), std::string::npos) << error;
    }
    pbtest::TempDir dir;
    auto file = dir.path() / "bad.conf";
    std::ofstream(file) << "app-key\n";
    std::string error;
    EXPECT_FALSE(parse({"--config", file.string()}, {}, error));
    // Reopening truncates the file, so this refusal comes from the unknown key and not from the
    // earlier line lacking "=".
    std::ofstream(file) << "unknown = s3cr3tvalue\n";
    EXPECT_FALSE(parse({"--config", file.string()}, {}, error));
    EXPECT_EQ(error.find("s3cr3tvalue"), std::string::npos);
}

TEST(Config, ListenAcceptsPortZeroAndIpv6) {
    std::string error;
    // Brackets keep the address's own colons apart from the one before the port, and are dropped
    // from the stored host.
    auto cl = parse({"--listen=[::1]:0"}, {}, error);
    ASSERT_TRUE(cl) << error;
    EXPECT_EQ(cl->config.listenHost, "::1");
    EXPECT_EQ(cl->config.listenPort, 0);
}

TEST(Config, HelpNamesEveryOptionWhateverItsLength) {
    const std::string help = pbserver::optionsHelp();
    for (const char* name : {"--listen", "--login-fail-email-address", "--new-players-per-minute",
                             "--min-interval-ms", "--max-connections", "--config FILE"})
        EXPECT_NE(help.find(std::string("  ") + name + "  "), std::string::npos) << name;
}
