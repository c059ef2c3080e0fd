// Battles replayed from their records: a real battle verifies to its own result, a record
// edited in any way the server must not trust is refused or replays to another result, and the
// pace at which time is handed to the rules changes nothing.
#include "ReplayFixture.h"

#include "platform/core/MenuItemSprite.h"

#include <functional>

namespace replaytest {
namespace {

using Outcome = BattleRecord::Outcome;

class BattleReplayTest : public ReplayTest {
  protected:
    // One won and one lost battle, played once for the whole suite.
    static const BattleRecord& won() { return cached(true); }
    static const BattleRecord& lost() { return cached(false); }

  private:
    static const BattleRecord& cached(bool win) {
        static std::optional<BattleRecord> records[2];
        std::optional<BattleRecord>& slot = records[win ? 1 : 0];
        if (!slot) {
            struct Player : ReplayTest {
                void TestBody() override {}
                BattleRecord run(bool win) {
                    SetUp();
                    // A busy player beats the weakest enemy; one who hardly moves falls.
                    BattleRecord r =
                        win ? play(1234, 0.5, Pacing::Ticks, 1) : play(99, 0.002, Pacing::Ticks, 3);
                    TearDown();
                    return r;
                }
            } player;
            slot = player.run(win);
        }
        return *slot;
    }
};

TEST_F(BattleReplayTest, RealBattlesVerifyToTheirOwnResult) {
    ASSERT_EQ(won().result.outcome, Outcome::Win) << "the busy player should win";
    ASSERT_EQ(lost().result.outcome, Outcome::Loss) << "the idle player should lose";
    EXPECT_GT(won().result.score, 0);
    EXPECT_EQ(lost().result.score, 0);
    for (const BattleRecord* record : {&won(), &lost()}) {
        SCOPED_TRACE(record == &won() ? "won" : "lost");
        const std::string bytes = record->encode();
        // A whole battle in a few kilobytes.
        EXPECT_LT(bytes.size(), 8u * 1024) << record->inputs.size() << " inputs";
        const ReplayResult r = BattleReplay::verify(bytes, settings);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.matchesRecord);
        EXPECT_EQ(r.outcome, record->result.outcome);
        EXPECT_EQ(r.score, record->result.score);
        EXPECT_EQ(r.hp, record->result.hp);
        EXPECT_EQ(r.ticks, record->result.ticks);
    }
}

TEST_F(BattleReplayTest, VerifyRunsAgainAndAgainInOneProcess) {
    const std::string bytes = won().encode();
    const ReplayResult first = BattleReplay::verify(bytes, settings);
    const ReplayResult other = BattleReplay::verify(lost().encode(), settings);
    const ReplayResult again = BattleReplay::verify(bytes, settings);
    ASSERT_TRUE(first.ok && other.ok && again.ok) << first.error << other.error << again.error;
    EXPECT_TRUE(first.matchesRecord && other.matchesRecord && again.matchesRecord);
    EXPECT_EQ(again.score, first.score);
    EXPECT_EQ(again.ticks, first.ticks);
    EXPECT_EQ(again.hp, first.hp);
}

TEST_F(BattleReplayTest, VerifyNeverWritesTheDataFolder) {
    char pattern[] = "/tmp/pb-replay-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    ASSERT_TRUE(platform::Files::getInstance().setDataDir(dir));
    const ReplayResult r = BattleReplay::verify(won().encode(), settings);
    EXPECT_TRUE(r.ok && r.matchesRecord) << r.error;
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "verify wrote into the data folder";
    // Nor anywhere else: its store lives in memory, not in a file of that name.
    EXPECT_FALSE(std::filesystem::exists(platform::SaveStore::kInMemory));
    std::filesystem::remove_all(dir);
}

// Edits of a real record that a server must not take at face value. Each is re-encoded with a
// good checksum, so the replay itself has to catch it.
struct Tamper {
    const char* name;
    std::function<void(BattleRecord&)> edit;
    bool refused; // true: verify refuses it; false: it replays to another result than claimed
    // Only tried on the won battle: a lost one may lose the same way with a tap a little
    // later (the enemy's strikes come at fixed times).
    bool wonOnly = false;
};

TEST_F(BattleReplayTest, EditedRecordsAreRefusedOrReplayToAnotherResult) {
    const Tamper cases[] = {
        {"score raised", [](BattleRecord& r) { r.result.score += 100; }, false},
        {"outcome turned round",
         [](BattleRecord& r) {
             r.result.outcome = r.result.outcome == Outcome::Win ? Outcome::Loss : Outcome::Win;
         },
         false},
        {"hit points raised", [](BattleRecord& r) { r.result.hp += 5; }, false},
        {"fewer ticks claimed", [](BattleRecord& r) { r.result.ticks -= 1; }, false},
        {"seed changed", [](BattleRecord& r) { r.seed ^= 1; }, false},
        {"one touch moved a tile over",
         [](BattleRecord& r) {
             for (BattleRecord::Input& in : r.inputs)
                 if (in.kind == BattleRecord::InputKind::TouchDown && in.tick > 200) {
                     in.x += 35 * BattleRecord::kGridPerUnit;
                     break;
                 }
         },
         false},
        {"one tap a second later",
         [](BattleRecord& r) {
             for (size_t i = 0; i + 2 < r.inputs.size(); ++i)
                 if (r.inputs[i].kind == BattleRecord::InputKind::TouchDown &&
                     r.inputs[i].tick > 300 && r.inputs[i + 1].tick == r.inputs[i].tick &&
                     r.inputs[i + 2].tick > r.inputs[i].tick + 60) {
                     r.inputs[i].tick += 60;
                     r.inputs[i + 1].tick += 60;
                     break;
                 }
         },
         false, true},
        {"half the inputs dropped", [](BattleRecord& r) { r.inputs.resize(r.inputs.size() / 2); },
         false},
        {"settings digest changed", [](BattleRecord& r) { r.settingsDigest[0] ^= 0x40; }, true},
        {"the record goes on in the background",
         [](BattleRecord& r) {
             r.inputs.insert(r.inputs.begin(),
                             {r.inputs.front().tick, BattleRecord::InputKind::Background, 0, 0});
         },
         true},
    };
    for (const BattleRecord* base : {&won(), &lost()}) {
        for (const Tamper& c : cases) {
            if (c.wonOnly && base != &won()) continue;
            SCOPED_TRACE(std::string(base == &won() ? "won: " : "lost: ") + c.name);
            BattleRecord edited = *base;
            c.edit(edited);
            ASSERT_NE(edited, *base) << "the edit changed nothing";
            const ReplayResult r = BattleReplay::verify(edited.encode(), settings);
            if (c.refused) {
                EXPECT_FALSE(r.ok) << "verified a record that should be refused";
                EXPECT_FALSE(r.error.empty());
            } else {
                EXPECT_FALSE(r.ok && r.matchesRecord) << "took an edited record at its word";
            }
            // Whatever it says, a score the server takes is the replay's own.
            if (r.ok && r.outcome == Outcome::Win) {
                EXPECT_GT(r.score, 0);
            }
        }
    }
}

TEST_F(BattleReplayTest, OtherSettingsAreRefused) {
    std::string other = settings;
    other.insert(other.find('{') + 1, " ");
    const ReplayResult r = BattleReplay::verify(won().encode(), other);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("other settings"), std::string::npos) << r.error;
}

TEST_F(BattleReplayTest, DamagedBytesAreRefusedWithAReason) {
    const std::string bytes = won().encode();
    std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"garbage", std::string(300, '\x5a')},
        {"another file", "{\"setting_drux\": {}}"},
        {"one bit flipped",
         [&] {
             std::string b = bytes;
             b[b.size() / 2] ^= 0x04;
             return b;
         }()},
    };
    for (size_t cut : {size_t{3}, size_t{5}, size_t{20}, size_t{60}, bytes.size() / 2,
                       bytes.size() - 5, bytes.size() - 1})
        cases.push_back({"cut at " + std::to_string(cut), bytes.substr(0, cut)});
    for (const auto& [name, damaged] : cases) {
        SCOPED_TRACE(name);
        const ReplayResult r = BattleReplay::verify(damaged, settings);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("not a valid battle record"), std::string::npos) << r.error;
    }
}

// The rules see ticks only: the same record replayed with time handed over in uneven frames
// (as the window and the browser do) gives the same battle, and a battle played live on uneven
// frames replays on plain ticks to its own result.
TEST_F(BattleReplayTest, FramePacingChangesNothing) {
    BattleRecord record = won();
    {
        BattleReplay::prepareProcess(settings);
        BattleReplay replay(record);
        std::string error;
        ASSERT_TRUE(replay.start(&error)) << error;
        platform::FixedStep step;
        std::mt19937 pace(5);
        std::uniform_real_distribution<double> frame(0.001, 0.3);
        bool more = true;
        while (more) {
            const int ticks = step.take(frame(pace));
            for (int i = 0; i < ticks && more; ++i)
                more = replay.step();
        }
        const ReplayResult r = replay.result();
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.matchesRecord);
        EXPECT_EQ(r.score, record.result.score);
        EXPECT_EQ(r.ticks, record.result.ticks);
    }
    platform::Director::getInstance().reset();

    const BattleRecord uneven = play(777, 0.5, Pacing::UnevenFrames, 2);
    ASSERT_NE(uneven.result.outcome, Outcome::None);
    const ReplayResult r = BattleReplay::verify(uneven.encode(), settings);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.matchesRecord);
    EXPECT_EQ(r.score, uneven.result.score);
}

TEST_F(BattleReplayTest, TheSameSeedAndInputsGiveTheSameBattleTwice) {
    const BattleRecord a = play(4321, 0.3, Pacing::Ticks, 2, 5);
    const BattleRecord b = play(4321, 0.3, Pacing::Ticks, 2, 5);
    EXPECT_EQ(a, b);
    const BattleRecord c = play(4322, 0.3, Pacing::Ticks, 2, 5);
    EXPECT_NE(a.inputs, c.inputs) << "another seed should deal another board";
}

// Played for real (records written): the last battle is always kept, the best one only when it
// set the saved best, and each file reads back as the battle's record.
TEST_F(BattleReplayTest, TheLastAndTheBestBattleAreKeptInTheDataFolder) {
    char pattern[] = "/tmp/pb-records-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    ASSERT_TRUE(platform::Files::getInstance().setDataDir(dir));
    auto withBest = [](int best) {
        return [best] {
            BattleRecorder::setWritesFiles(true);
            platform::SaveStore::getInstance().setIntegerForKey(SaveKeys::HiScore, best);
        };
    };
    auto read = [&](const char* name) {
        return platform::Files::readWhole(dir + "/" + name).value_or("");
    };
    const std::optional<BattleRecord> first =
        replayplayer::playBattle(settings, 1234, 0.5, Pacing::Ticks, 1, 0, withBest(0));
    ASSERT_TRUE(first && first->result.outcome == Outcome::Win);
    EXPECT_EQ(read(BattleRecorder::kLastFile), first->encode());
    EXPECT_EQ(read(BattleRecorder::kBestFile), first->encode());

    // Not above the saved best: the last battle changes, the best stays.
    const std::optional<BattleRecord> second =
        replayplayer::playBattle(settings, 4321, 0.5, Pacing::Ticks, 1, 0, withBest(1000000));
    ASSERT_TRUE(second && second->result.outcome == Outcome::Win);
    EXPECT_EQ(read(BattleRecorder::kLastFile), second->encode());
    EXPECT_EQ(read(BattleRecorder::kBestFile), first->encode());

    // A loss is the last battle, never a best.
    const std::optional<BattleRecord> third =
        replayplayer::playBattle(settings, 99, 0.002, Pacing::Ticks, 3, 0, withBest(0));
    ASSERT_TRUE(third && third->result.outcome == Outcome::Loss);
    EXPECT_EQ(read(BattleRecorder::kLastFile), third->encode());
    EXPECT_EQ(read(BattleRecorder::kBestFile), first->encode());
    std::filesystem::remove_all(dir);
}

// Paused with the back key, quit through the pause menu: the record ends without a result,
// and its replay leaves at the same tick.
TEST_F(BattleReplayTest, AQuitBattleReplaysToTheSameQuit) {
    BattleReplay::prepareProcess(settings);
    platform::SaveStore::getInstance().setIntegerForKey(SaveKeys::LastEnemyID, 2);
    platform::Director& d = platform::Director::getInstance();
    BattleRecorder::setNextSeed(55);
    d.runWithScene(GameLayer::scene());
    GameLayer* battle = GameLayer::sharedGame();
    ASSERT_NE(battle, nullptr);
    auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i)
            d.mainLoop(platform::FixedStep::kTickSeconds);
    };
    auto press = [&](platform::MenuItemSprite* item) {
        ASSERT_NE(item, nullptr);
        const platform::Vec2 at = item->getParent()->convertToWorldSpace(item->getPosition());
        d.getTouchDispatcher().touchBegan(0, at);
        d.getTouchDispatcher().touchEnded(0, at);
    };
    ticks(300);
    d.getKeyDispatcher().dispatchBackClicked();
    ticks(30);
    press(battle->backButton.get());
    ticks(30);
    press(battle->tickButton.get());
    ticks(2);
    ASSERT_NE(BattleRecorder::lastRecord(), nullptr) << "quitting ended no record";
    const BattleRecord quit = *BattleRecorder::lastRecord();
    d.reset();
    BattleRecorder::reset();
    EXPECT_EQ(quit.result.outcome, Outcome::None);
    EXPECT_EQ(quit.result.ticks, 361u);
    ASSERT_EQ(quit.inputs.size(), 5u) << "the key and two presses";
    EXPECT_EQ(quit.inputs[0].kind, BattleRecord::InputKind::KeyBack);

    const ReplayResult r = BattleReplay::verify(quit.encode(), settings);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.matchesRecord);
    EXPECT_EQ(r.outcome, Outcome::None);
    EXPECT_EQ(r.score, 0);
}

} // namespace
} // namespace replaytest
