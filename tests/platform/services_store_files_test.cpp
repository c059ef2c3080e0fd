/*
 * Tests the two ways data reaches disk: SaveStore, a key-value store in a single database file,
 * and Files, which replaces whole files atomically. Most tests write, force a failure or reopen
 * the file, and then compare what is on disk with what the object still reports. Failures come
 * from junk files, folder permissions, a killed process and the classes' own hooks for failing a
 * chosen step. Each test works in its own temporary folder, and log capture lets it check that a
 * problem was reported.
 */
#include "platform/services/Files.h"
#include "platform/services/Log.h"
#include "platform/services/SaveStore.h"
#include "services_TestFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

namespace {

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override { LogCapture::setCapturing(true); }
    void TearDown() override { LogCapture::setCapturing(false); }
    std::string path() const { return dir / "savestore.sqlite"; }
    testfiles::TempDir dir;
};

// Running as root ignores permissions, so read-only folders cannot be tested there.
bool permissionsApply() {
    return ::geteuid() != 0;
}

} // namespace

TEST_F(StoreTest, FlushedValuesSurviveAReopenWithTheirKinds) {
    {
        SaveStore store;
        ASSERT_TRUE(store.open(path()));
        store.setStringForKey("Language", "2");
        store.setIntegerForKey("winNum", 7);
        store.setBoolForKey("loginCheck", true);
        store.setStringForKey("login", "a@b.c");
        store.setStringForKey("login", "x&y@z.w"); // replaces
        ASSERT_TRUE(store.flush());
    }
    SaveStore store;
    ASSERT_TRUE(store.open(path()));
    EXPECT_EQ(store.getStringForKey("Language"), "2");
    EXPECT_EQ(store.getIntegerForKey("winNum"), 7);
    EXPECT_TRUE(store.getBoolForKey("loginCheck"));
    EXPECT_EQ(store.getStringForKey("login"), "x&y@z.w");

    std::vector<SaveStore::Entry> entries = store.entries();
    // Four entries from five writes, since the second "login" replaced the first. They come in
    // byte order of their keys, which puts the capital L first.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].key, "Language");
    EXPECT_EQ(entries[0].kind, SaveStore::Kind::String);
    EXPECT_EQ(entries[1].key, "login");
    EXPECT_EQ(entries[2].key, "loginCheck");
    EXPECT_EQ(entries[2].kind, SaveStore::Kind::Bool);
    EXPECT_TRUE(entries[2].boolValue);
    EXPECT_EQ(entries[3].key, "winNum");
    EXPECT_EQ(entries[3].kind, SaveStore::Kind::Integer);
    EXPECT_EQ(entries[3].intValue, 7);
}

TEST_F(StoreTest, UnflushedWritesAreCommittedAtClose) {
    {
        SaveStore store;
        ASSERT_TRUE(store.open(path()));
        store.setIntegerForKey("hiscore", 537);
    } // destructor closes
    SaveStore store;
    ASSERT_TRUE(store.open(path()));
    EXPECT_EQ(store.getIntegerForKey("hiscore"), 537);
}

TEST_F(StoreTest, FlushedWriteSurvivesAKill) {
    // The store is used in a child process so that it can be killed without ending the test run.
    // The child leaves only through _exit or the signal, so it never runs the fixture's cleanup on
    // the folder it shares with the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SaveStore store;
        // Distinct exit codes tell the parent which step failed before the kill.
        if (!store.open(path())) ::_exit(2);
        store.setStringForKey("password", "0123456789ABCDEF0123456789ABCDEF01234567");
        if (!store.flush()) ::_exit(3);
        // SIGKILL cannot be caught, so the destructor that would commit this value never runs.
        store.setStringForKey("unflushed", "lost");
        ::kill(::getpid(), SIGKILL);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit code " << WEXITSTATUS(status);
    SaveStore store;
    ASSERT_TRUE(store.open(path()));
    EXPECT_EQ(store.getStringForKey("password"), "0123456789ABCDEF0123456789ABCDEF01234567");
    // The passed default comes back, which shows that the key is absent and not merely empty.
    EXPECT_EQ(store.getStringForKey("unflushed", "none"), "none");
}

TEST_F(StoreTest, MissingKeysAndOtherKindsReadPredictably) {
    SaveStore store;
    ASSERT_TRUE(store.open(path()));
    store.setIntegerForKey("int", -42);
    store.setBoolForKey("yes", true);
    store.setStringForKey("num", "8");
    store.setStringForKey("word", "eight");
    store.setStringForKey("spaced", " 8");
    store.setStringForKey("huge", "99999999999");
    store.setStringForKey("t", "true");

    // A string reads as an integer only if all of it is a number that fits an int: " 8" and
    // 99999999999 give the default. As a bool, "true" is understood but "8" is not, while a stored
    // integer such as -42 reads as true.
    struct Case {
        const char* key;
        std::string asString;
        int asInt;  // with default 5
        int asBool; // 0, 1, or 2 for "the default"
    } cases[] = {
        {"missing", "", 5, 2},         {"int", "-42", -42, 1},
        {"yes", "true", 1, 1},         {"num", "8", 8, 2},
        {"word", "eight", 5, 2},       {"spaced", " 8", 5, 2},
        {"huge", "99999999999", 5, 2}, {"t", "true", 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(store.getStringForKey(c.key), c.asString);
        EXPECT_EQ(store.getIntegerForKey(c.key, 5), c.asInt);
        // Asking with both defaults shows that the default itself is returned, and not a fixed
        // value that happens to match one of them.
        if (c.asBool == 2) {
            EXPECT_FALSE(store.getBoolForKey(c.key, false));
            EXPECT_TRUE(store.getBoolForKey(c.key, true));
        } else {
            EXPECT_EQ(store.getBoolForKey(c.key), c.asBool == 1);
        }
    }
    EXPECT_EQ(store.getStringForKey("missing", "dflt"), "dflt");
    EXPECT_EQ(store.getIntegerForKey("missing"), 0);
}

TEST_F(StoreTest, CorruptFileIsMovedAsideNeverOverwritten) {
    testfiles::writeFile(path(), "this was never a database, just junk bytes ....");
    // The first backup name is already taken, so the store has to move on to .corrupt-2 and leave
    // this copy alone.
    testfiles::writeFile(path() + ".corrupt-1", "an older damaged copy");
    {
        SaveStore store;
        // Empties the capture, so that what is taken after open() was logged by open().
        LogCapture::take();
        ASSERT_TRUE(store.open(path()));
        EXPECT_FALSE(LogCapture::take().empty());
        EXPECT_TRUE(store.entries().empty());
        store.setStringForKey("Language", "1");
        ASSERT_TRUE(store.flush());
    }
    EXPECT_EQ(testfiles::readFile(path() + ".corrupt-1"), "an older damaged copy");
    EXPECT_EQ(testfiles::readFile(path() + ".corrupt-2"),
              "this was never a database, just junk bytes ....");
    SaveStore store;
    ASSERT_TRUE(store.open(path()));
    EXPECT_EQ(store.getStringForKey("Language"), "1");
}

TEST_F(StoreTest, FailedFlushKeepsValuesAndRetries) {
    // Fails each statement of a flush in turn: BEGIN, each insert, COMMIT.
    for (int failAt = 1; failAt <= 4; ++failAt) {
        SCOPED_TRACE(failAt);
        // Each round starts without a file, so a value saved by the previous round cannot pass for
        // this one's.
        std::filesystem::remove(path());
        SaveStore store;
        ASSERT_TRUE(store.open(path()));
        store.setStringForKey("a", "1");
        store.setStringForKey("b", "2");
        store.failWriteForTesting(failAt);
        EXPECT_FALSE(store.flush());
        EXPECT_EQ(store.getStringForKey("a"), "1");
        EXPECT_EQ(store.getStringForKey("b"), "2");
        // The injected failure applies once, so this flush goes through without being reset.
        EXPECT_TRUE(store.flush()); // the changes were kept for the retry
        store.close();
        // Reopening shows that the retry reached the file and not just memory.
        ASSERT_TRUE(store.open(path()));
        EXPECT_EQ(store.getStringForKey("b"), "2");
    }
}

TEST_F(StoreTest, UnopenableFileKeepsValuesInMemory) {
    // A regular file where the folder should be fails for everybody, root included; a
    // read-only folder only for ordinary users.
    testfiles::writeFile(dir / "blocker", "a file, not a folder");
    // No folder can be created under a regular file, so this path fails whatever the permissions.
    std::vector<std::string> paths = {dir / "blocker/savestore.sqlite"};
    if (permissionsApply()) {
        std::filesystem::create_directories(dir / "ro");
        ::chmod((dir / "ro").c_str(), 0555);
        paths.push_back(dir / "ro/savestore.sqlite");
    }
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        SaveStore store;
        LogCapture::take();
        EXPECT_FALSE(store.open(p));
        EXPECT_FALSE(LogCapture::take().empty());
        store.setIntegerForKey("winNum", 3);
        EXPECT_EQ(store.getIntegerForKey("winNum"), 3);
        // flush() reports that nothing was saved, yet the value stays readable for the rest of the
        // session.
        EXPECT_FALSE(store.flush());
        EXPECT_EQ(store.getIntegerForKey("winNum"), 3);
    }
    ::chmod((dir / "ro").c_str(), 0755);
}

namespace {
// Returns the permission bits, or 0xFFFF if the file cannot be examined. The mask keeps real modes
// at 0xFFF or below, so a failed stat never equals an expected mode.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}
} // namespace

TEST_F(StoreTest, StoreFileIsReadableByThePlayerAlone) {
    // Whatever the umask lets through, and also a file an earlier version left world-readable.
    const mode_t oldMask = ::umask(0);
    // An empty file opens as an empty store, so this one keeps its place and must have its mode
    // tightened from 0666.
    testfiles::writeFile(dir / "old/savestore.sqlite", "");
    ::chmod((dir / "old/savestore.sqlite").c_str(), 0666);
    for (const std::string& p : {path(), dir / "old/savestore.sqlite"}) {
        SCOPED_TRACE(p);
        SaveStore store;
        ASSERT_TRUE(store.open(p));
        store.setStringForKey("login", "me@example.com");
        ASSERT_TRUE(store.flush());
        // Checked while open and again after closing, in case either step changes the mode.
        EXPECT_EQ(modeOf(p), 0600u);
        store.close();
        EXPECT_EQ(modeOf(p), 0600u);
    }
    ::umask(oldMask);
}

class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LogCapture::setCapturing(true);
        // Neither "data" nor "nested" exists yet, so both levels have to be created.
        ASSERT_TRUE(files.setDataDir(dir / "data/nested"));
    }
    void TearDown() override { LogCapture::setCapturing(false); }
    testfiles::TempDir dir;
    Files files;
};

TEST_F(FilesTest, DataDirIsCreatedAndNamesResolveInsideIt) {
    EXPECT_TRUE(std::filesystem::is_directory(dir / "data/nested"));
    EXPECT_EQ(files.dataDir(), dir / "data/nested");
    EXPECT_EQ(files.fullPath("data.txt"), dir / "data/nested/data.txt");
    // A name that leads out of the data folder resolves to an empty path, and writeAtomic refuses
    // it as well.
    EXPECT_EQ(files.fullPath("../escape.txt"), "");
    EXPECT_FALSE(files.exists("data.txt"));
    // The explicit length 3 keeps the zero byte and the b after it; the content must be treated as
    // bytes, not as a C string.
    ASSERT_TRUE(files.writeAtomic("data.txt", std::string("a\0b", 3)));
    EXPECT_TRUE(files.exists("data.txt"));
    // exists() takes a full path as well as a name relative to the data folder.
    EXPECT_TRUE(files.exists(files.fullPath("data.txt")));
    EXPECT_EQ(Files::readWhole(files.fullPath("data.txt")), std::string("a\0b", 3));
    // A missing file gives no value, which keeps it apart from a file that is empty.
    EXPECT_FALSE(Files::readWhole(dir / "nope").has_value());
    EXPECT_FALSE(files.writeAtomic("../escape.txt", "x"));
    EXPECT_FALSE(std::filesystem::exists(dir / "data/escape.txt"));
}

TEST_F(FilesTest, AtomicWriteFailureAtAnyStepLeavesTheOldFile) {
    ASSERT_TRUE(files.writeAtomic("data.txt", "old"));
    // Steps 1 to 5 happen before the new content is in place; 6 syncs the folder after it.
    for (int step = 1; step <= 6; ++step) {
        SCOPED_TRACE(step);
        files.failWriteStepForTesting(step);
        // At step 6 the call returns false although the new content is already in place, so a
        // false result does not prove that the old file is still there.
        EXPECT_FALSE(files.writeAtomic("data.txt", "new content"));
        // 0 switches the injected failure off; it does not clear itself.
        files.failWriteStepForTesting(0);
        EXPECT_EQ(testfiles::readFile(files.fullPath("data.txt")),
                  step < 6 ? "old" : "new content");
        size_t entries = 0;
        // Only data.txt may remain, so a temporary file that was not removed would raise the count
        // to 2.
        for (auto& e : std::filesystem::directory_iterator(files.dataDir())) {
            (void)e;
            ++entries;
        }
        EXPECT_EQ(entries, 1u) << "temporary file left behind";
        // Puts the old content back for the next round and shows that a failed write does not
        // block later ones.
        ASSERT_TRUE(files.writeAtomic("data.txt", "old"));
    }
}

TEST_F(FilesTest, ASuccessfulWriteSweepsTemporariesOfKilledWrites) {
    // What a write killed before its rename leaves behind, next to an unrelated file.
    testfiles::writeFile(files.fullPath("data.txt.tmp-Ab12Cd"), "torn");
    // Seven characters follow ".tmp-" here against six in the name that is swept, so sharing the
    // prefix is not enough to be deleted.
    testfiles::writeFile(files.fullPath("data.txt.tmp-notours"), "kept: not a temporary name");
    testfiles::writeFile(files.fullPath("other.txt.tmp-Zz99Yy"), "kept: another file's");
    ASSERT_TRUE(files.writeAtomic("data.txt", "new"));
    EXPECT_FALSE(std::filesystem::exists(files.fullPath("data.txt.tmp-Ab12Cd")));
    EXPECT_TRUE(std::filesystem::exists(files.fullPath("data.txt.tmp-notours")));
    EXPECT_TRUE(std::filesystem::exists(files.fullPath("other.txt.tmp-Zz99Yy")));
    EXPECT_EQ(testfiles::readFile(files.fullPath("data.txt")), "new");
}

// data.txt itself stays writable in a folder of mode 0555; what fails is adding a new name to the
// folder. The write therefore has to go through a temporary file and never falls back to
// overwriting in place.
TEST_F(FilesTest, WriteInReadOnlyFolderFailsAndKeepsTheOldFile) {
    if (!permissionsApply()) GTEST_SKIP() << "running as root";
    ASSERT_TRUE(files.writeAtomic("data.txt", "old"));
    ::chmod(files.dataDir().c_str(), 0555);
    LogCapture::take();
    EXPECT_FALSE(files.writeAtomic("data.txt", "new"));
    // One failed write gives exactly one log line.
    EXPECT_EQ(LogCapture::take().size(), 1u);
    ::chmod(files.dataDir().c_str(), 0755);
    EXPECT_EQ(testfiles::readFile(files.fullPath("data.txt")), "old");
}

TEST(FilesPrivacy, TheDataDirectoryAndTheFoldersMadeForItAreThePlayersAlone) {
    testfiles::TempDir dir;
    // With the umask at 0, the 0700 modes below can only come from setDataDir.
    const mode_t oldMask = ::umask(0);
    std::filesystem::create_directories(dir / "shared");
    ::chmod((dir / "shared").c_str(), 0755);
    Files files;
    // Creates two levels, xdg and the folder below it, and both must be private. The trailing
    // slash is gone from dataDir() afterwards.
    EXPECT_TRUE(files.setDataDir(dir / "shared/xdg/puzzle-battle/"));
    ::umask(oldMask);
    EXPECT_EQ(modeOf(dir / "shared/xdg"), 0700u);
    EXPECT_EQ(modeOf(dir / "shared/xdg/puzzle-battle"), 0700u);
    EXPECT_EQ(modeOf(dir / "shared"), 0755u) << "a folder that existed keeps its mode";
    EXPECT_EQ(files.dataDir(), dir / "shared/xdg/puzzle-battle");
    EXPECT_TRUE(files.setDataDir(dir / "shared/xdg/puzzle-battle")) << "an existing one is fine";

    testfiles::writeFile(dir / "blocker", "a file, not a folder");
    LogCapture::setCapturing(true);
    // Fails both when the path is itself a regular file and when it would lie below one.
    EXPECT_FALSE(files.setDataDir(dir / "blocker"));
    EXPECT_FALSE(files.setDataDir(dir / "blocker/below"));
    EXPECT_FALSE(LogCapture::take().empty());
    LogCapture::setCapturing(false);
}
