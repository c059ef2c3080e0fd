// A full disk: the writer runs in a child whose file-size limit (RLIMIT_FSIZE) is just above
// what it has written, so every growing write fails with EFBIG as on a full volume. The game
// must report it, keep its values in memory and leave the files as they were.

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

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using reliability::Child;

namespace {

std::string bigDocument(int hp) {
    std::string doc = "{\"setting_drux\":{";
    for (const char* key : reliability::requiredSettingKeys())
        doc += std::string("\"") + key + "\":{\"value\":\"" +
               (std::string(key) == "HP" ? std::to_string(hp) : std::string("30")) + "\"},";
    doc.back() = '}';
    return doc + ",\"padding\":\"" + std::string(512 * 1024, 'p') + "\"}";
}

// args: data dir, resources. Prepares a store and a settings copy, then fills the "disk".
int fullDiskWriter(const std::vector<std::string>& args) {
    platform::LogCapture::setCapturing(true);
    platform::HttpClient::getInstance().setTransport(std::make_unique<platform::TestTransport>());
    if (!platform::Files::getInstance().setDataDir(args.at(0))) return 3;
    platform::FileUtils::getInstance().setResourceRoot(args.at(1));
    platform::SaveStore store;
    if (!store.open(args.at(0) + "/savestore.sqlite")) return 4;
    store.setStringForKey("kept", "before the disk filled");
    if (!store.flush()) return 5;
    DataManager* data = DataManager::getInstance();

    std::signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
    rlimit limit{256 * 1024, 256 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 6;

    store.setStringForKey("big", std::string(400 * 1024, 'b'));
    store.setStringForKey("kept", "changed after the disk filled");
    const bool flushed = store.flush();
    reliability::report(std::string("flush ") + (flushed ? "ok" : "failed"));
    reliability::report("memory " + store.getStringForKey("kept"));

    auto response = platform::makeRef<platform::HttpResponse>(
        platform::RefPtr<platform::HttpRequest>(), true, 200L, bigDocument(4321), std::string());
    data->onLoaded(nullptr, response.get());
    reliability::report("setting " + data->getSetting("HP"));
    for (const std::string& line : platform::LogCapture::take())
        reliability::report("log " + line);
    store.close();
    reliability::report("done");
    return 0;
}
reliability::RegisterChild fullDiskMode("full-disk", fullDiskWriter);

bool hasLine(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

TEST(FullDisk, GameReportsItKeepsValuesInMemoryAndCorruptsNothing) {
    reliability::ScratchDir dir;
    const std::string data = dir.path() + "/data";
    const std::string resources = std::string(PB_SOURCE_DIR) + "/tests/startup/fixtures/resources";
    Child writer("full-disk", {data, resources});
    ASSERT_EQ(writer.wait(), 0);
    const auto& lines = writer.lines();
    EXPECT_TRUE(hasLine(lines, "flush failed")) << "a flush on a full disk reported success";
    EXPECT_TRUE(hasLine(lines, "memory changed after the disk filled"));
    // This run still uses the download it could not store.
    EXPECT_TRUE(hasLine(lines, "setting 4321"));
    EXPECT_TRUE(hasLine(lines, "log settings download not stored"));

    // The next launch finds both files as they were before the disk filled.
    platform::SaveStore store;
    ASSERT_TRUE(store.open(data + "/savestore.sqlite"));
    EXPECT_EQ(store.getStringForKey("kept"), "before the disk filled");
    EXPECT_EQ(store.getStringForKey("big", "absent"), "absent");
    store.close();
    auto stored = platform::Files::readWhole(data + "/" + DataManager::kFileName);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, *platform::Files::readWhole(resources + "/data.txt"));
}

} // namespace
