// Crash consistency: the save store, the stored settings document and the server's database
// are written by a child process that is killed with SIGKILL at random moments. After every
// kill the data opens, everything acknowledged is there, and nothing half-written shows.

#include "ChildProcess.h"
#include "ReliabilitySupport.h"

#include "platform/core/FileUtils.h"
#include "platform/services/Files.h"
#include "platform/services/HttpClient.h"
#include "platform/services/HttpResponse.h"
#include "platform/services/Log.h"
#include "platform/services/SaveStore.h"
#include "platform/services/TestTransport.h"
#include "startup/DataManager.h"
#include "startup/Utils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

using namespace std::chrono_literals;
using reliability::Child;

namespace {

constexpr int kStoreKeys = 50;

std::string storeKey(int slot) {
    // Appended: "k" + std::to_string(slot) inserts at the front of the number's string, which
    // GCC 12 misreads in optimised builds as an overlapping copy.
    std::string key = "k";
    key += std::to_string(slot);
    return key;
}

// Writes and flushes forever, from `start` on; every flush that returned true is reported.
// Each flush changes one slot and the "last" counter together, so a reader can tell exactly
// which values belong with the counter it finds.
int storeWriter(const std::vector<std::string>& args) {
    platform::LogCapture::setCapturing(true);
    platform::SaveStore store;
    if (!store.open(args.at(0))) return 3;
    reliability::report("ready");
    for (int i = std::stoi(args.at(1));; ++i) {
        store.setIntegerForKey(storeKey(i % kStoreKeys), i);
        store.setStringForKey("last", std::to_string(i));
        store.setBoolForKey("odd", i % 2 == 1);
        if (store.flush()) reliability::report("ack " + std::to_string(i));
        (void)platform::LogCapture::take();
    }
}
reliability::RegisterChild storeWriterMode("store-writer", storeWriter);

int lastAck(const std::vector<std::string>& lines, int none) {
    int last = none;
    for (const std::string& line : lines)
        if (line.rfind("ack ", 0) == 0) last = std::stoi(line.substr(4));
    return last;
}

TEST(CrashConsistency, SaveStoreKeepsEveryFlushedValueThroughTwoHundredKills) {
    reliability::ScratchDir dir;
    const std::string path = dir.path() + "/savestore.sqlite";
    std::mt19937 rng(20240611); // fixed: a failure names a reproducible kill schedule
    int next = 1;               // first value the next writer writes
    int acked = 0;              // newest value a writer reported as flushed
    int killsAfterAck = 0;
    const int kills = reliability::scaled(200);
    for (int round = 0; round < kills; ++round) {
        SCOPED_TRACE("kill " + std::to_string(round + 1) + ", writing from " +
                     std::to_string(next));
        {
            Child writer("store-writer", {path, std::to_string(next)});
            // Most kills land among the flushes; one in eight anywhere from start-up on.
            if (round % 8 != 0) (void)writer.waitFor("ack", 10s);
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 8000));
            writer.kill9();
            int reported = lastAck(writer.lines(), 0);
            if (reported >= next) ++killsAfterAck;
            acked = std::max(acked, reported);
        }

        platform::SaveStore store;
        ASSERT_TRUE(store.open(path));
        const int last = store.getIntegerForKey("last", 0);
        ASSERT_GE(last, acked) << "a flushed value was lost";
        // Every slot holds the newest value written at or before `last`: one flush is one
        // transaction, never half of one.
        for (int slot = 0; slot < kStoreKeys; ++slot) {
            int expected = -1;
            for (int i = last; i >= 1 && i > last - kStoreKeys; --i)
                if (i % kStoreKeys == slot) expected = i;
            ASSERT_EQ(store.getIntegerForKey(storeKey(slot), -1), expected) << "slot " << slot;
        }
        if (last > 0) {
            ASSERT_EQ(store.getBoolForKey("odd", false), last % 2 == 1);
        }
        store.close();
        next = last + 1;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find("corrupt"), std::string::npos)
            << "the store was set aside as corrupt: " << entry.path();
    reliability::figure("save store", std::to_string(kills) + " kills, " +
                                          std::to_string(killsAfterAck) + " after a flush, " +
                                          std::to_string(acked) + " flushes acknowledged");
    EXPECT_GT(killsAfterAck, kills / 2);
}

// ---- the stored settings document -------------------------------------------------------

// A usable document whose "HP" tells which download it was.
std::string validDocument(int hp) {
    std::string doc = "{\"setting_drux\":{";
    for (const char* key : reliability::requiredSettingKeys())
        doc += std::string("\"") + key + "\":{\"value\":\"" +
               (std::string(key) == "HP"     ? std::to_string(hp)
                : std::string(key) == "TIME" ? std::string("30")
                                             : std::string("120")) +
               "\"},";
    doc.back() = '}';
    return doc + ",\"padding\":\"" + std::string(64 * 1024, 'x') + "\"}";
}

struct BadDownload {
    const char* name;
    std::string (*make)();
};
const BadDownload kBadDownloads[] = {
    {"empty", [] { return std::string(); }},
    {"truncated",
     [] {
         std::string d = validDocument(7);
         return d.substr(0, d.size() / 2);
     }},
    {"over the cap", [] { return validDocument(7) + std::string(9 * 1024 * 1024, ' '); }},
    {"invalid UTF-8",
     [] {
         std::string d = validDocument(7);
         d.insert(d.find("xxxx"), "\xc3\x28\xff");
         return d;
     }},
    {"nested 100000 deep", [] { return std::string(100000, '[') + std::string(100000, ']'); }},
    {"HTML error page",
     [] {
         return std::string("<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head>"
                            "<body><h1>Bad Gateway</h1></body></html>");
     }},
};

// Plays a first run, then answers the settings download over and over: even sequence numbers
// with a usable document (HP = 1000 + n), odd ones with the bad download named in args[2].
int settingsReplacer(const std::vector<std::string>& args) {
    platform::LogCapture::setCapturing(true);
    platform::HttpClient::getInstance().setTransport(std::make_unique<platform::TestTransport>());
    if (!platform::Files::getInstance().setDataDir(args.at(0))) return 3;
    platform::FileUtils::getInstance().setResourceRoot(args.at(1));
    const BadDownload* bad = nullptr;
    for (const BadDownload& b : kBadDownloads)
        if (args.at(2) == b.name) bad = &b;
    if (!bad) return 4;
    const std::string badBody = bad->make();
    DataManager* data = DataManager::getInstance();
    reliability::report("ready");
    for (int n = std::stoi(args.at(3));; ++n) {
        const bool good = n % 2 == 0;
        auto response = platform::makeRef<platform::HttpResponse>(
            platform::RefPtr<platform::HttpRequest>(), true, 200L,
            good ? validDocument(1000 + n) : badBody, std::string());
        data->onLoaded(nullptr, response.get());
        if (good) reliability::report("ack " + std::to_string(n));
        (void)platform::LogCapture::take();
    }
}
reliability::RegisterChild settingsReplacerMode("settings-replacer", settingsReplacer);

class SettingsReplaceKill : public ::testing::TestWithParam<BadDownload> {};

TEST_P(SettingsReplaceKill, StoredCopyIsAlwaysTheLastUsableDownload) {
    reliability::ScratchDir dir;
    const std::string data = dir.path() + "/data";
    const std::string resources = std::string(PB_SOURCE_DIR) + "/tests/startup/fixtures/resources";
    const std::string stored = data + "/" + DataManager::kFileName;
    std::mt19937 rng(7 + static_cast<unsigned>(std::string(GetParam().name).size()));

    std::optional<int> expectedHp; // none until the first run has copied the packaged file
    int next = 0;
    const int kills = reliability::scaled(20);
    for (int round = 0; round < kills; ++round) {
        SCOPED_TRACE("kill " + std::to_string(round + 1));
        int acked = -1;
        {
            Child replacer("settings-replacer",
                           {data, resources, GetParam().name, std::to_string(next)});
            (void)replacer.waitFor("ready", 10s);
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 30000));
            replacer.kill9();
            acked = lastAck(replacer.lines(), -1);
        }
        auto text = platform::Files::readWhole(stored);
        if (!text) {
            ASSERT_FALSE(expectedHp) << "the stored copy vanished";
            continue; // killed during the very first start, before the copy was made
        }
        platform::RefPtr<DataDict> doc = Utils::getJsonDataFromString(*text);
        std::string why;
        ASSERT_TRUE(DataManager::isUsableDocument(doc.get(), &why)) << why;
        DataDict* hpEntry = doc->dictForKey("setting_drux")->dictForKey("HP");
        const int hp = Utils::toInt(hpEntry->stringForKey("value"));
        // The newest acknowledged download, or the usable one after it that was being written
        // when the kill came; never a bad one, never an older one.
        const int newest = acked >= 0 ? 1000 + acked : expectedHp.value_or(150);
        EXPECT_TRUE(hp == newest || hp == newest + 2 || (acked < 0 && hp == 1000 + next))
            << "stored HP " << hp << ", newest acknowledged " << newest;
        expectedHp = hp;
        next = hp >= 1000 ? hp - 1000 + 2 : next;
    }
    EXPECT_TRUE(expectedHp) << "no round got past the first start";
}

INSTANTIATE_TEST_SUITE_P(BadDownloads, SettingsReplaceKill, ::testing::ValuesIn(kBadDownloads),
                         [](const auto& info) {
                             std::string n;
                             for (char c : std::string(info.param.name))
                                 n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return n;
                         });

} // namespace
