// The battle record's bytes: what is written reads back as it was, at the edges of every field,
// and the records made by the fuzz seeds' own writer read as the game reads them.
#include "battle/BattleRecord.h"

#include "platform/services/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

namespace {

using Kind = BattleRecord::InputKind;

// A record that decodes as it stands. Each test edits its own copy, so a refusal comes from the
// edit alone.
BattleRecord sample() {
    BattleRecord r;
    // Eight different bytes with the top bit set, so a dropped, swapped or sign-extended byte
    // changes the value.
    r.seed = 0xfedcba9876543210ull;
    r.settingsDigest = BattleRecord::digestOf("{\"setting_drux\": {}}");
    r.designWidth = 320;
    r.designHeight = 568;
    // The negative number checks that a sign survives, and 9.9f has no exact binary form, so it
    // must come back as the very same float.
    r.start = {13, -7, 3, 0b10100101, 9.9f};
    r.result = {BattleRecord::Outcome::Win, 812, 35, 3, 300000};
    return r;
}

TEST(BattleRecordTest, ReadsBackWhatItWrote) {
    struct Case {
        const char* name;
        std::vector<BattleRecord::Input> inputs;
    };
    const int g = BattleRecord::kGridPerUnit;
    // Input ticks count from the start of the battle, not from the input before. In the waits case
    // 30, 61 and 93 lie 30, 31 and 32 ticks apart, and 299999 is still inside the sample's 300000.
    const Case cases[] = {
        {"no input", {}},
        {"every kind in one tick",
         {{5, Kind::TouchDown, 1, 2},
          {5, Kind::TouchMove, 3, 4},
          {5, Kind::TouchUp, 3, 4},
          {5, Kind::TouchCancel, 0, 0},
          {5, Kind::KeyBack},
          {5, Kind::KeyMenu},
          {5, Kind::Background},
          {5, Kind::Foreground}}},
        // 30 and 31 ticks sit on either side of the short wait kept in the kind's byte.
        {"waits around the short form",
         {{30, Kind::KeyBack}, {61, Kind::KeyBack}, {93, Kind::KeyBack}, {299999, Kind::KeyMenu}}},
        {"touches far apart and outside the screen",
         {{0, Kind::TouchDown, -4096 * g, 4096 * g},
          {1, Kind::TouchMove, 4096 * g, -4096 * g},
          {2, Kind::TouchUp, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BattleRecord r = sample();
        r.inputs = c.inputs;
        std::string error;
        const std::optional<BattleRecord> back = BattleRecord::decode(r.encode(), &error);
        // Stops the test here on a refusal, since the next line dereferences the optional.
        ASSERT_TRUE(back.has_value()) << error;
        EXPECT_EQ(*back, r);
    }
}

TEST(BattleRecordTest, RefusesFieldsOutOfRangeEvenWithAGoodChecksum) {
    struct Case {
        const char* name;
        // A plain function pointer, so the edits below must be lambdas without captures.
        void (*edit)(BattleRecord&);
        const char* why;
    };
    const Case cases[] = {
        {"an input after the end",
         [](BattleRecord& r) {
             // Tick 300001 against a result at 300000: the smallest step past the end.
             r.inputs = {{r.result.ticks + 1, Kind::KeyBack}};
         },
         "after the battle"},
        {"longer than a battle may be",
         [](BattleRecord& r) { r.result.ticks = BattleRecord::kMaxTicks + 1; }, "longer"},
        {"a touch off any window",
         [](BattleRecord& r) {
             r.inputs = {{0, Kind::TouchDown, 0, 5000 * 32}};
         },
         "outside"},
        {"a design size of nothing", [](BattleRecord& r) { r.designWidth = 0; }, "design size"},
        {"a NaN",
         [](BattleRecord& r) { r.start.timeHelp = std::numeric_limits<float>::quiet_NaN(); },
         "time_help"},
        {"a negative win count", [](BattleRecord& r) { r.start.winNum = -1; }, "winNum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BattleRecord r = sample();
        c.edit(r);
        std::string error;
        // encode() writes the bad value without complaint and seals it with a matching checksum,
        // so decode() has to refuse it by the field's range.
        EXPECT_FALSE(BattleRecord::decode(r.encode(), &error).has_value());
        // The reason is checked too; otherwise a record refused on other grounds would pass for
        // this case.
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
    // Another version, a count of inputs beyond the bytes, and bytes after the result.
    std::string bytes = sample().encode();
    std::string error;
    std::string v2 = bytes;
    // Byte 4 holds the version. The checksum is not renewed after this edit, yet the error must
    // name the version, so decode() has to look at the version first.
    v2[4] = 2;
    EXPECT_FALSE(BattleRecord::decode(v2, &error));
    EXPECT_NE(error.find("version 2"), std::string::npos) << error;
    // One byte over the limit and no record at all: the size has to be judged before the content.
    const std::string big(BattleRecord::kMaxBytes + 1, 'P');
    EXPECT_FALSE(BattleRecord::decode(big, &error));
    EXPECT_NE(error.find("larger"), std::string::npos) << error;
}

TEST(BattleRecordTest, TheFuzzSeedsReadAsTheGameReadsThem) {
    const std::filesystem::path dir =
        std::filesystem::path(PB_SOURCE_DIR) / "fuzz/corpus/fuzz_battle_record";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << "run fuzz/make_seeds.py";
    int read = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::optional<std::string> bytes = platform::Files::readWhole(entry.path().string());
        ASSERT_TRUE(bytes.has_value());
        std::string error;
        const std::optional<BattleRecord> r = BattleRecord::decode(*bytes, &error);
        // The one seed that must be refused. It is matched by its exact file name and left out of
        // the count.
        if (entry.path().filename() == "unsealed") {
            EXPECT_FALSE(r.has_value());
            continue;
        }
        ASSERT_TRUE(r.has_value()) << error;
        // Stricter than decoding: both writers must produce the same bytes for the same record.
        EXPECT_EQ(r->encode(), *bytes);
        ++read;
    }
    // Keeps the test from passing on an empty or nearly empty folder, where the loop would check
    // next to nothing.
    EXPECT_GE(read, 4);
}

} // namespace
