// The services each backend provides behind an interface: the save store's storage, the
// property-list reader and the digest provider. The desktop implementations are tested here
// against the interface's contract; the browser's run in tests/web.
#include "platform/services/DigestService.h"
#include "platform/services/Files.h"
#include "platform/services/LibplistReader.h"
#include "platform/services/Log.h"
#include "platform/services/PlistReader.h"
#include "platform/services/SaveStore.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace platform;

namespace {

// A storage that remembers what it was handed, and fails when told to.
struct FakeStorage : SaveStoreBackend {
    // Shared by the test and the storage, so the test can still steer and inspect it after the
    // store has taken the storage itself through a unique_ptr.
    struct Log {
        bool opens = true;
        SavedValues stored;
        // One entry per attempted write, failed ones included, holding just the keys named as
        // changed.
        std::vector<std::set<std::string>> writes;
        int closes = 0;
        // Fails a single write: write() clears it, so a retry succeeds without further help from
        // the test.
        bool failNext = false;
    };
    explicit FakeStorage(std::shared_ptr<Log> log) : log(std::move(log)) {}
    // A refused open returns before touching `values`, so nothing in `stored` can reach the
    // caller.
    bool open(const std::string&, SavedValues& values) override {
        if (!log->opens) return false;
        open_ = true;
        values = log->stored;
        return true;
    }
    bool write(const SavedValues& values, const std::set<std::string>& dirty) override {
        log->writes.push_back(dirty);
        if (log->failNext) {
            log->failNext = false;
            return false;
        }
        // Merges the changed keys and leaves the rest of `stored` alone, as a real storage would.
        // at() throws if a key is reported as changed but has no value.
        for (const std::string& key : dirty)
            log->stored[key] = values.at(key);
        return true;
    }
    void close() override {
        open_ = false;
        ++log->closes;
    }
    bool isOpen() const override { return open_; }
    void failWriteForTesting(int) override {}

    std::shared_ptr<Log> log;
    bool open_ = false;
};

// GoogleTest builds a new fixture for each test, so every test starts with an empty log and
// default switches.
class StorageTest : public ::testing::Test {
  protected:
    void SetUp() override { LogCapture::setCapturing(true); }
    void TearDown() override { LogCapture::setCapturing(false); }
    std::shared_ptr<FakeStorage::Log> log = std::make_shared<FakeStorage::Log>();
};

TEST_F(StorageTest, FlushHandsOverOnlyTheChangedKeysAndRetriesAFailedOne) {
    // Placed in the storage before open(), so reading 7 back shows that the values came through
    // open().
    log->stored["kept"] = {SaveKind::Integer, "7", 7};
    SaveStore store(std::make_unique<FakeStorage>(log));
    ASSERT_TRUE(store.open("/any/savestore"));
    EXPECT_EQ(store.getIntegerForKey("kept"), 7);
    EXPECT_TRUE(store.flush()); // nothing changed: the storage is not asked
    EXPECT_TRUE(log->writes.empty());

    store.setStringForKey("name", "Ann");
    store.setBoolForKey("sound", false);
    // The failed flush must keep both keys marked as changed. The log then holds two attempts, and
    // the second again names "name" and "sound" but not the untouched "kept".
    log->failNext = true;
    EXPECT_FALSE(store.flush());
    EXPECT_EQ(store.getStringForKey("name"), "Ann"); // still readable from memory
    EXPECT_TRUE(store.flush());
    ASSERT_EQ(log->writes.size(), 2u);
    EXPECT_EQ(log->writes[1], (std::set<std::string>{"name", "sound"}));
    EXPECT_EQ(log->stored.at("sound").kind, SaveKind::Bool);
    EXPECT_EQ(log->stored.at("kept").intValue, 7);

    // Only "kept" has changed since the last good flush, so the write made by close() names that
    // key alone.
    store.setIntegerForKey("kept", 8);
    store.close(); // commits what was not flushed
    EXPECT_EQ(log->writes.back(), (std::set<std::string>{"kept"}));
    EXPECT_EQ(log->closes, 1);
    EXPECT_FALSE(store.isOpen());
}

TEST_F(StorageTest, AStorageThatDoesNotOpenLeavesTheStoreInMemory) {
    log->opens = false;
    // Present in the storage but behind a failed open, so the lookup below must give the caller's
    // default, "none".
    log->stored["lost"] = {SaveKind::String, "x", 0};
    SaveStore store(std::make_unique<FakeStorage>(log));
    EXPECT_FALSE(store.open("/any/savestore"));
    EXPECT_FALSE(store.isOpen());
    EXPECT_EQ(store.getStringForKey("lost", "none"), "none");
    store.setIntegerForKey("level", 3);
    EXPECT_EQ(store.getIntegerForKey("level"), 3);
    // Without an open storage a flush reports failure and attempts no write, while the value set
    // above stays readable.
    EXPECT_FALSE(store.flush());
    EXPECT_TRUE(log->writes.empty());
}

// A file storage that keeps files in a map and says what it was asked.
struct MapStorage : FileStorage {
    std::map<std::string, std::string> files;
    std::vector<int> failSteps;
    std::string defaultDataDir() override { return "/mem"; }
    // Accepts absolute paths only, which is what makes setDataDir("relative") fail in the test.
    bool prepareDataDir(const std::string& dir) override { return dir.front() == '/'; }
    bool exists(Files&, const std::string& path) override { return files.count(path) != 0; }
    std::optional<std::string> readWhole(Files&, const std::string& path, size_t) override {
        auto it = files.find(path);
        return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    bool writeAtomic(Files&, const std::string& path, std::string_view bytes,
                     int failStep) override {
        // Recorded before the failure check, so the list counts every write that got this far. A
        // failing step returns before `files` changes, leaving the old contents in place.
        failSteps.push_back(failStep);
        if (failStep > 0) return false;
        files[path] = std::string(bytes);
        return true;
    }
};

TEST_F(StorageTest, FilesResolveNamesAndRefuseUnsafeOnesBeforeTheStorage) {
    auto owned = std::make_unique<MapStorage>();
    // Taken before the move, because `owned` is null afterwards; the reference stays good while
    // `files` keeps the storage.
    MapStorage& storage = *owned;
    Files files(std::move(owned));
    EXPECT_EQ(files.dataDir(), "/mem");
    EXPECT_FALSE(files.setDataDir("relative"));
    // The trailing slashes must not show up in full paths: "a.json" becomes "/saves/a.json".
    EXPECT_TRUE(files.setDataDir("/saves//"));
    EXPECT_EQ(files.fullPath("a.json"), "/saves/a.json");

    EXPECT_TRUE(files.writeAtomic("a.json", "{}"));
    EXPECT_TRUE(files.exists("a.json"));
    EXPECT_EQ(storage.files.at("/saves/a.json"), "{}");
    // The last name looks harmless at first but climbs out: "x" goes one level down, then the two
    // ".." go two levels up.
    for (const char* unsafe : {"../a.json", "", "x/../../a"}) {
        SCOPED_TRACE(unsafe);
        EXPECT_FALSE(files.writeAtomic(unsafe, "x"));
        EXPECT_FALSE(files.exists(unsafe));
    }
    EXPECT_EQ(storage.failSteps.size(), 1u); // the refused names never reached it
    // The step number is passed through to the storage, where any value above 0 makes the write
    // fail and the earlier "{}" survive.
    files.failWriteStepForTesting(2);
    EXPECT_FALSE(files.writeAtomic("a.json", "new"));
    EXPECT_EQ(storage.failSteps.back(), 2);
    EXPECT_EQ(storage.files.at("/saves/a.json"), "{}");
}

// libplist's tree as the sheet loader sees it.
TEST(PlistReaderTest, LibplistTreesKeepOrderSignAndKinds) {
    // The keys run z, a, m so that a reader that sorted them would give a, m, z and be caught.
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>z</key><integer>-3</integer>
  <key>a</key><real>1.5</real>
  <key>m</key><array><true/><string>&lt;s&gt;</string><dict/></array>
</dict></plist>)";
    LibplistReader reader;
    std::optional<PlistNode> root = reader.parse(xml.data(), xml.size());
    ASSERT_TRUE(root);
    ASSERT_TRUE(root->isDict());
    ASSERT_EQ(root->members.size(), 3u);
    EXPECT_EQ(root->members[0].first, "z"); // document order, not sorted
    EXPECT_EQ(root->members[1].first, "a");
    const PlistNode* z = root->find("z");
    ASSERT_TRUE(z);
    EXPECT_EQ(z->type, PlistNode::Type::Integer);
    EXPECT_EQ(z->integer, -3);
    // 1.5 has an exact binary form, so comparing with == is sound here.
    EXPECT_EQ(root->find("a")->real, 1.5);
    const PlistNode* m = root->find("m");
    ASSERT_TRUE(m && m->type == PlistNode::Type::Array);
    ASSERT_EQ(m->items.size(), 3u);
    EXPECT_TRUE(m->items[0].boolean);
    EXPECT_EQ(m->items[1].text, "<s>");
    EXPECT_TRUE(m->items[2].isDict());
    EXPECT_EQ(root->find("missing"), nullptr);
    EXPECT_EQ(z->find("z"), nullptr); // not a dict

    const std::string notAList = "not a property list";
    EXPECT_FALSE(reader.parse(notAList.data(), notAList.size()));
}

// Members are a list, not a map, so a repeated key stays in it. With k=1, other=1, k=2, find("k")
// must return the 2.
TEST(PlistReaderTest, TheLastOfDuplicateKeysIsFound) {
    PlistNode dict;
    // find() gives nullptr on a node that is not a dict, so the type has to be set by hand.
    dict.type = PlistNode::Type::Dict;
    PlistNode one, two;
    one.type = two.type = PlistNode::Type::Integer;
    one.integer = 1;
    two.integer = 2;
    dict.members = {{"k", one}, {"other", one}, {"k", two}};
    ASSERT_TRUE(dict.find("k"));
    EXPECT_EQ(dict.find("k")->integer, 2);
}

// A provider that answers with a fixed text, or fails.
struct FixedDigest : DigestProvider {
    std::string answer;
    // Not owned: the vector must outlive every digest call made through this provider.
    std::vector<DigestKind>* asked;
    std::string digest(DigestKind kind, std::string_view) override {
        asked->push_back(kind);
        return answer;
    }
};

TEST(DigestServiceTest, TheDesktopProviderGivesRawBytesOfEachKind) {
    // The provider is shared by the whole process, so it is reset here in case an earlier test
    // replaced it.
    DigestService::setProvider(nullptr); // the backend's own
    struct Case {
        DigestKind kind;
        size_t length;
        // The lengths are those of raw bytes; hex text would be twice as long, 32 rather than 16
        // for MD5.
        unsigned char first, last; // of the digest of "abc"
    };
    const Case cases[] = {{DigestKind::Md5, 16, 0x90, 0x72},
                          {DigestKind::Sha1, 20, 0xA9, 0x9D},
                          {DigestKind::Sha256, 32, 0xBA, 0xAD}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const std::string d = DigestService::digest(c.kind, "abc");
        ASSERT_EQ(d.size(), c.length);
        // Plain char may be signed, in which case 0x90 would compare as -112.
        EXPECT_EQ(static_cast<unsigned char>(d.front()), c.first);
        EXPECT_EQ(static_cast<unsigned char>(d.back()), c.last);
    }
}

TEST(DigestServiceTest, AReplacedProviderAnswersUntilResetAndAFailureIsEmpty) {
    std::vector<DigestKind> asked;
    auto fixed = std::make_unique<FixedDigest>();
    fixed->answer = "";
    fixed->asked = &asked;
    DigestService::setProvider(std::move(fixed));
    EXPECT_EQ(DigestService::sha1("abc"), "");
    EXPECT_EQ(DigestService::md5("abc"), "");
    // Each helper asks the provider once, with its own kind and in call order, even though the
    // answers are empty.
    EXPECT_EQ(asked, (std::vector<DigestKind>{DigestKind::Sha1, DigestKind::Md5}));
    // Must happen before `asked` goes out of scope, or later digests would write through a
    // dangling pointer.
    DigestService::setProvider(nullptr);
    // The replaced provider could only answer with an empty text, so 32 bytes show that the
    // backend's own is in use again.
    EXPECT_EQ(DigestService::sha256("abc").size(), 32u);
}

} // namespace
