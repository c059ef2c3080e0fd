// The server's record verifier: records replayed in child processes of the real verifier, a
// record edited in any way that matters replayed to another result or refused, and a verifier
// that hangs or dies costing one record, never the server.
#include "ReplayFixture.h"

#include "core/RecordVerifier.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <thread>

namespace {

using pbserver::RecordVerifier;
using pbserver::VerifyOutcome;
using Status = VerifyOutcome::Status;

class RecordVerifierTest : public replaytest::ReplayTest {
  protected:
    static const BattleRecord& won() {
        static std::optional<BattleRecord> record;
        if (!record) {
            struct Player : replaytest::ReplayTest {
                void TestBody() override {}
                BattleRecord run() {
                    SetUp();
                    BattleRecord r = play(1234, 0.5, replaytest::Pacing::Ticks, 1);
                    TearDown();
                    return r;
                }
            } player;
            record = player.run();
        }
        return *record;
    }
    RecordVerifier::Options options(std::string binary = PB_VERIFY_BINARY) {
        RecordVerifier::Options o;
        o.binary = std::move(binary);
        o.resources = PB_RESOURCE_ROOT;
        o.settingsText = settings;
        o.timeout = std::chrono::milliseconds(10000);
#if defined(__SANITIZE_ADDRESS__)
        // A sanitized verifier reserves terabytes of address space for its shadow memory.
        o.memoryBytes = 0;
#endif
        return o;
    }
    static VerifyOutcome check(RecordVerifier& v, std::string record) {
        std::promise<VerifyOutcome> p;
        v.verify(std::move(record), [&p](VerifyOutcome o) { p.set_value(std::move(o)); });
        return p.get_future().get();
    }
    // A stand-in verifier: a shell script in a temporary folder.
    std::string script(const std::string& name, const std::string& body) {
        const std::string path = dir_.path().string() + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0700);
        return path;
    }
    struct Dir {
        Dir() {
            char pattern[] = "/tmp/pb-verify-XXXXXX";
            p = ::mkdtemp(pattern);
        }
        ~Dir() { std::filesystem::remove_all(p); }
        const std::filesystem::path& path() const { return p; }
        std::filesystem::path p;
    } dir_;
};

TEST_F(RecordVerifierTest, APlayedBattleReplaysToItsOwnResultInTheChild) {
    ASSERT_EQ(won().result.outcome, BattleRecord::Outcome::Win);
    RecordVerifier v(options());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        VerifyOutcome o = check(v, won().encode());
        ASSERT_EQ(o.status, Status::Replayed) << o.error;
        EXPECT_TRUE(o.matches);
        EXPECT_TRUE(o.win);
        EXPECT_EQ(o.score, won().result.score);
        EXPECT_EQ(o.claimedScore, won().result.score);
        EXPECT_EQ(o.ticks, static_cast<int64_t>(won().result.ticks));
        EXPECT_EQ(o.seed, won().seed);
    }
    EXPECT_EQ(v.childrenStarted(), 1u) << "one child serves record after record";
}

TEST_F(RecordVerifierTest, EditedRecordsReplayToAnotherResultOrAreRefused) {
    auto edited = [](std::function<void(BattleRecord&)> edit) {
        BattleRecord r = won();
        edit(r);
        return r.encode(); // resealed: its checksum is right again
    };
    const std::string real = won().encode();
    // The tampering itself is the battle tests' subject; here: the child tells the server.
    struct Case {
        const char* what;
        std::string bytes;
        bool unreadable; // refused outright rather than replayed to another result
    } cases[] = {
        {"the score raised", edited([](BattleRecord& r) { r.result.score += 1000; }), false},
        {"the seed changed", edited([](BattleRecord& r) { r.seed ^= 1; }), false},
        {"other settings", edited([](BattleRecord& r) { r.settingsDigest[0] ^= 0xFF; }), true},
        {"cut short", real.substr(0, real.size() / 2), true},
        {"garbage", std::string(300, 'x'), true},
        {"empty", std::string(), true},
    };
    RecordVerifier v(options());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VerifyOutcome o = check(v, c.bytes);
        EXPECT_NE(o.status, Status::Unavailable) << o.error;
        if (c.unreadable) {
            EXPECT_EQ(o.status, Status::Refused);
            EXPECT_FALSE(o.error.empty());
        }
        EXPECT_FALSE(o.matches);
    }
    // The verifier still serves the real one after all that.
    EXPECT_TRUE(check(v, real).matches);
}

TEST_F(RecordVerifierTest, AVerifierThatHangsOrDiesCostsOneRecord) {
    struct Case {
        const char* what;
        std::string body;
        const char* error;
    } cases[] = {
        {"hangs", "cat >/dev/null", "longer"},
        {"dies", "head -c 4 >/dev/null; exit 3", "stopped"},
        {"talks nonsense", "head -c 4 >/dev/null; while true; do echo nonsense; sleep 1; done",
         "no answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordVerifier::Options o = options(script(std::string("verify-") + c.what, c.body));
        o.timeout = std::chrono::milliseconds(500);
        o.workers = 2;
        RecordVerifier v(o);
        std::vector<std::future<VerifyOutcome>> answers;
        for (int i = 0; i < 4; ++i) {
            auto p = std::make_shared<std::promise<VerifyOutcome>>();
            answers.push_back(p->get_future());
            v.verify(won().encode(), [p](VerifyOutcome out) { p->set_value(std::move(out)); });
        }
        for (auto& a : answers) {
            // Generous: four records on two workers at half a second each.
            ASSERT_EQ(a.wait_for(std::chrono::seconds(30)), std::future_status::ready);
            VerifyOutcome out = a.get();
            EXPECT_EQ(out.status, Status::Refused);
            EXPECT_NE(out.error.find(c.error), std::string::npos) << out.error;
        }
        EXPECT_GE(v.childrenStarted(), 2u) << "a stopped child is replaced";
    }
}

TEST_F(RecordVerifierTest, NoVerifierAndAFullQueueAreTriedAgainLater) {
    // Neither is the record's fault: the submission can come again.
    RecordVerifier missing(options("/nonexistent/puzzle-battle-verify"));
    EXPECT_EQ(check(missing, won().encode()).status, Status::Unavailable);

    RecordVerifier::Options slow = options(script("verify-slow", "cat >/dev/null"));
    slow.maxQueue = 1;
    slow.timeout = std::chrono::milliseconds(1000);
    RecordVerifier v(slow);
    std::vector<std::future<VerifyOutcome>> answers;
    auto submit = [&] {
        auto p = std::make_shared<std::promise<VerifyOutcome>>();
        answers.push_back(p->get_future());
        v.verify(won().encode(), [p](VerifyOutcome out) { p->set_value(std::move(out)); });
    };
    submit();
    // The worker has taken the first record once it has started a child for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (v.childrenStarted() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    submit(); // waits in the queue
    submit(); // finds it full
    ASSERT_EQ(answers[2].wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(answers[2].get().status, Status::Unavailable);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(answers[i].wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(answers[i].get().status, Status::Refused) << "too slow";
    }
}

} // namespace
