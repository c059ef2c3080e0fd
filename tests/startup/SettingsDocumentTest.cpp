/*
 * Follows the settings document from the packaged file through the stored copy and the download to
 * the values that DataManager and Constants hand out. On an empty data directory the first
 * DataManager::getInstance() copies the packaged file and starts one GET; a test answers it with
 * respond() or fail(), and deliver() passes the result on. Constants takes its numbers at the
 * first init(), so a reply arriving later shows there only in the next run. relaunchProcess()
 * starts that run: it renews the singletons and keeps the data directory.
 */
#include "startup/GameFixture.h"
#include "startup/Utils.h"

namespace {

// getCount() compares the whole string, so a request to a different path or with an added query is
// not counted.
const char* const kSettingsUrl = "https://settings.puzzle-battle.example/sm/drux.php";

// A complete document whose numbers differ from the fixture's packaged one.
std::string documentWith(const std::string& extraMembers, int hp = 999, int time = 45) {
    // Each required number gets a member, so by default none is reported missing. TIME and
    // CELLS_HORIZONTAL have values of their own because 200, used for the rest, is above the
    // highest TIME of 99, and 7 is easy to tell from the packaged 8.
    std::string doc = "{\"setting_drux\":{";
    for (const char* key : Constants::requiredNumberKeys()) {
        std::string k = key;
        int value = k == "HP" ? hp : k == "TIME" ? time : k == "CELLS_HORIZONTAL" ? 7 : 200;
        // A negative hp leaves HP out, which lets a caller pass its own HP member, or none, in
        // extraMembers.
        if (k == "HP" && hp < 0) continue;
        doc += "\"" + k + "\":{\"value\":" + std::to_string(value) + "},";
    }
    doc += extraMembers;
    // Each member ends with a comma, and JSON allows none before a closing brace. This also
    // removes one that came with extraMembers.
    if (doc.back() == ',') doc.pop_back();
    return doc + "}}";
}

class SettingsDocumentTest : public GameFixture {
  protected:
    std::string packaged() { return readFile(resourcePath("data.txt")); }
    // Read from disk on each call. An absent file reads as an empty string, so comparing with
    // packaged() also proves that the file exists.
    std::string stored() { return readFile(dataPath("data.txt")); }
    // Counts only the current transport's requests. A relaunch installs a new transport, so the
    // count starts again from zero.
    size_t getCount() {
        size_t n = 0;
        for (const auto& t : transport().started())
            n += t.method == platform::HttpMethod::GET && t.url == kSettingsUrl;
        return n;
    }
};

TEST_F(SettingsDocumentTest, FirstRunCopiesPackagedFileAndDownloadsOnce) {
    DataManager* data = DataManager::getInstance();
    EXPECT_EQ(stored(), packaged());
    EXPECT_TRUE(logged("data.txt - - " + std::to_string(packaged().size())));
    EXPECT_EQ(data->getSetting("HP"), "150");
    // The total and the filtered count are both checked, so a second request to some other address
    // would fail here too.
    ASSERT_EQ(transport().started().size(), 1u);
    EXPECT_EQ(getCount(), 1u);
    EXPECT_TRUE(transport().started()[0].body.empty());

    // The manager lives for the process: asking again loads nothing and sends nothing.
    EXPECT_EQ(DataManager::getInstance(), data);
    EXPECT_EQ(transport().started().size(), 1u);
}

TEST_F(SettingsDocumentTest, DocumentIsReadFromTheCopy) {
    (void)DataManager::getInstance();
    // Were the packaged bytes used directly, this change would not show on the next run.
    writeFile(dataPath("data.txt"), documentWith("", 321));
    // The running manager has already loaded its document; only a new process reads the changed
    // file.
    relaunchProcess();
    EXPECT_EQ(DataManager::getInstance()->getSetting("HP"), "321");
}

TEST_F(SettingsDocumentTest, SecondRunSendsNothingWhateverTheFirstDownloadDid) {
    struct Case {
        const char* name;
        long status; // 0: no reply at all
    } cases[] = {{"download succeeded", 200}, {"download failed", 500}, {"no reply", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a stored copy the relaunch counts as a first run. Otherwise the file left by the
        // previous row would suppress the request that this row has to answer.
        std::filesystem::remove(dataPath("data.txt"));
        relaunchProcess();
        (void)DataManager::getInstance();
        ASSERT_EQ(getCount(), 1u);
        if (c.status == 0)
            transport().fail();
        else
            transport().respond(c.status, documentWith(""));
        deliver();

        relaunchProcess();
        (void)DataManager::getInstance();
        // The stored copy alone settles this: even after a failed download the packaged copy is in
        // place, so no retry follows.
        EXPECT_EQ(transport().started().size(), 0u);
    }
}

TEST_F(SettingsDocumentTest, FailedDownloadLeavesFileAndDocumentAlone) {
    struct Case {
        const char* name;
        long status;
    } cases[] = {{"404", 404}, {"no reply", 0}, {"500", 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dataPath("data.txt"));
        relaunchProcess();
        DataManager* data = DataManager::getInstance();
        // Kept as a pointer: the comparison below shows that the very same document object is
        // still in use, not merely one with equal content.
        DataDict* before = data->getDocument();
        if (c.status == 0)
            transport().fail();
        else
            transport().respond(c.status, documentWith(""));
        deliver();
        EXPECT_EQ(stored(), packaged());
        EXPECT_EQ(data->getDocument(), before);
        EXPECT_EQ(data->getSetting("HP"), "150");
    }
}

TEST_F(SettingsDocumentTest, LateDownloadReplacesFileButConstantsWaitForNextLaunch) {
    (void)DataManager::getInstance();
    Constants::getInstance()->init();
    ASSERT_EQ(Constants::getInstance()->hp, 150);

    const std::string fresh = documentWith("", 777, 30);
    transport().respond(200, fresh);
    deliver();
    EXPECT_EQ(stored(), fresh);
    // The manager switches to the new document at once, while the constants below keep the 150 and
    // 60 read by the first init().
    EXPECT_EQ(DataManager::getInstance()->getSetting("HP"), "777");
    Constants::getInstance()->init(); // the main menu calls it on every press
    EXPECT_EQ(Constants::getInstance()->hp, 150);
    EXPECT_EQ(Constants::getInstance()->time, 60);

    // The next run reads the replaced file, so 777 and 30 arrive without another request.
    relaunchProcess();
    Constants::getInstance()->init();
    EXPECT_EQ(Constants::getInstance()->hp, 777);
    EXPECT_EQ(Constants::getInstance()->time, 30);
    EXPECT_EQ(transport().started().size(), 0u);
}

TEST_F(SettingsDocumentTest, EarlyDownloadChangesThisRunsConstants) {
    (void)DataManager::getInstance();
    // The reply is delivered before the first init(), so the constants are read from the new
    // document in this same run.
    transport().respond(200, documentWith("", 555));
    deliver();
    Constants::getInstance()->init();
    EXPECT_EQ(Constants::getInstance()->hp, 555);
}

TEST_F(SettingsDocumentTest, UnusableDownloadReplacesNothing) {
    struct Case {
        const char* name;
        std::string body;
        const char* reason;
    } cases[] = {
        {"not JSON", "<html>maintenance</html>", "not a JSON object"},
        {"empty body", "", "not a JSON object"},
        {"truncated", documentWith("").substr(0, 40), "not a JSON object"},
        {"no setting_drux", "{\"other\":{}}", "no \"setting_drux\" object"},
        {"setting_drux not an object", "{\"setting_drux\":[1,2]}", "no \"setting_drux\" object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dataPath("data.txt"));
        relaunchProcess();
        DataManager* data = DataManager::getInstance();
        DataDict* before = data->getDocument();
        // The status is 200 in each row, so it is the body alone that gets the download rejected.
        transport().respond(200, c.body);
        deliver();
        EXPECT_EQ(stored(), packaged());
        EXPECT_EQ(data->getDocument(), before);
        EXPECT_TRUE(logged(std::string("settings download not used: ") + c.reason));
    }
}

TEST_F(SettingsDocumentTest, ADocumentLackingOneNumberKeepsAllItsOtherSettings) {
    // Downloaded, and as the stored copy at the next launch: only the missing number comes
    // from the packaged document.
    struct Case {
        const char* name;
        std::string hpMember; // "" leaves HP out
    } cases[] = {{"HP missing", ""},
                 {"HP empty", "\"HP\":{\"value\":\"\"}"},
                 {"HP without a value", "\"HP\":{\"other\":1}"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dataPath("data.txt"));
        relaunchProcess();
        DataManager* data = DataManager::getInstance();
        // The -1 removes the built-in HP, leaving hpMember as the only source of that key. The
        // comma added here is trimmed again by documentWith().
        const std::string body = documentWith(c.hpMember + (c.hpMember.empty() ? "" : ","), -1, 45);
        transport().respond(200, body);
        deliver();
        EXPECT_EQ(stored(), body) << "the download is kept";
        // An absent member, an empty value and a member without a value all count as missing.
        EXPECT_EQ(DataManager::missingNumberKeys(data->getDocument()),
                  std::vector<std::string>{"HP"});
        // The first pass uses the downloaded document in memory, the second the stored file after
        // a relaunch; both must fill the gap in the same way.
        for (bool nextLaunch : {false, true}) {
            SCOPED_TRACE(nextLaunch ? "next launch" : "this run");
            if (nextLaunch) relaunchProcess();
            // The line checked below must come from the init() that follows.
            clearLog();
            Constants::getInstance()->init();
            EXPECT_EQ(Constants::getInstance()->hp, 150) << "the packaged HP";
            EXPECT_EQ(Constants::getInstance()->time, 45) << "the document's own TIME";
            EXPECT_EQ(Constants::getInstance()->cellsHorizontal, 7);
            EXPECT_TRUE(logged("setting HP is missing, using the packaged 150"));
        }
    }
}

TEST_F(SettingsDocumentTest, FailedWriteKeepsTheOldFileWhole) {
    (void)DataManager::getInstance();
    // Every step of the atomic replacement, failed in turn, leaves the old file as it was.
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE("failing write step " + std::to_string(step));
        DataManager* data = DataManager::getInstance();
        platform::Files::getInstance().failWriteStepForTesting(step);
        // getInstance() sends a request only on a first run, so each further round asks for the
        // download explicitly.
        data->updateData();
        transport().respond(200, documentWith("", 444));
        deliver();
        // Files is shared by the whole process and the fixture does not reset this setting, so
        // leaving it on would break writes in later tests.
        platform::Files::getInstance().failWriteStepForTesting(0);
        EXPECT_EQ(stored(), packaged());
        EXPECT_TRUE(logged("settings download not stored; this run still uses it"));
        // Storing and using are separate: the file keeps the packaged 150 while this run already
        // works with 444.
        EXPECT_EQ(data->getSetting("HP"), "444");
        std::vector<std::string> leftovers;
        for (const auto& entry : std::filesystem::directory_iterator(m_dataDir))
            if (entry.path().filename().string().find("data.txt") != std::string::npos)
                leftovers.push_back(entry.path().filename().string());
        // Matching any name that contains data.txt also catches a temporary file named after it,
        // and leaves out the save store, which shares the directory.
        EXPECT_EQ(leftovers, std::vector<std::string>{"data.txt"});
    }
}

TEST_F(SettingsDocumentTest, DamagedStoredCopyFallsBackToPackagedDocument) {
    // JSON cut off in the middle of a member, as an incomplete write would leave it.
    writeFile(dataPath("data.txt"), "{\"setting_drux\": {\"HP\": ");
    DataManager* data = DataManager::getInstance();
    EXPECT_EQ(data->getSetting("HP"), "150");
    EXPECT_TRUE(logMentions("the stored data.txt is not a usable settings document"));
    // The presence of the file decides whether to download, not its content, so a damaged copy
    // starts no request.
    EXPECT_EQ(transport().started().size(), 0u);
}

TEST_F(SettingsDocumentTest, MissingPackagedDocumentStillDownloads) {
    std::filesystem::remove(resourcePath("data.txt"));
    DataManager* data = DataManager::getInstance();
    // With no document to read, the manager still exists and answers with an empty string.
    EXPECT_EQ(data->getSetting("HP"), "");
    // No empty placeholder may be created, since a file at this path would stop the next launch
    // from downloading.
    EXPECT_FALSE(std::filesystem::exists(dataPath("data.txt")));
    EXPECT_EQ(getCount(), 1u);
    transport().respond(200, documentWith("", 600));
    deliver();
    EXPECT_EQ(data->getSetting("HP"), "600");
    EXPECT_TRUE(std::filesystem::exists(dataPath("data.txt")));
}

TEST_F(SettingsDocumentTest, GetSettingReadsValueTextOrNothing) {
    writeFile(dataPath("data.txt"),
              documentWith("\"asText\":{\"value\":\"8\"},\"asNumber\":{\"value\":8},"
                           "\"noValue\":{\"other\":1},\"notObject\":\"8\","
                           "\"fraction\":{\"value\":1.50},\"nested\":{\"value\":{\"a\":1}},"
                           "\"dup\":{\"value\":1},\"dup\":{\"value\":2}"));
    // The file was written before this first call, so it is loaded as it stands. A number comes
    // back as it is spelled, with 1.50 keeping its zero; an object as value gives nothing; and of
    // two members with the same key the later one counts.
    DataManager* data = DataManager::getInstance();
    struct Case {
        const char* key;
        const char* expected;
    } cases[] = {{"asText", "8"}, {"asNumber", "8"},    {"noValue", ""}, {"notObject", ""},
                 {"absent", ""},  {"fraction", "1.50"}, {"nested", ""},  {"dup", "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(data->getSetting(c.key), c.expected);
    }
}

TEST_F(SettingsDocumentTest, SaveDataIsTheStoresStrings) {
    DataManager* data = DataManager::getInstance();
    // A key that was never set reads as an empty string, and the ranking flag below starts out
    // false.
    EXPECT_EQ(data->getSaveData("Language"), "");
    data->setSaveData("Language", "2");
    // Read through the store itself, which shows that the manager keeps no separate copy waiting
    // to be saved.
    EXPECT_EQ(store().getStringForKey("Language"), "2");
    EXPECT_EQ(data->getSaveData("Language"), "2");
    EXPECT_FALSE(data->getRankingOpen());
    data->setRankingOpen(true);
    EXPECT_TRUE(data->getRankingOpen());
}

} // namespace
