// The settings download: a 200 reply with any body goes through the validation, the
// replacement of the stored copy and the reading of the constants. Beyond memory safety this
// checks the one rule that matters to players: a body the game refuses never replaces the
// stored copy, and the constants read from whatever is in use stay within their ranges.
// The server's own check of the document it serves runs on the same bytes.

#ifdef PB_FUZZ_WITH_SERVER
#include "api/BattleLimits.h"
#include "api/SettingsDocument.h"
#endif
#include "pbcommon/SettingsLimits.h"
#include "platform/core/FileUtils.h"
#include "platform/services/Files.h"
#include "platform/services/HttpClient.h"
#include "platform/services/HttpResponse.h"
#include "platform/services/Log.h"
#include "platform/services/TestTransport.h"
#include "startup/Constants.h"
#include "startup/DataManager.h"
#include "startup/Utils.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Log lines go to standard output, which the fuzz runs close (-close_fd_mask=1).
    platform::LogCapture::setCapturing(false);
    platform::LogCapture::setToStderr(false);
    platform::HttpClient::getInstance().setTransport(std::make_unique<platform::TestTransport>());
    const std::string& dir = fuzzsupport::scratchDir();
    if (!platform::Files::getInstance().setDataDir(dir + "/data")) fuzzsupport::fail("data dir");
    platform::FileUtils::getInstance().setResourceRoot(std::string(PB_SOURCE_DIR) +
                                                       "/tests/startup/fixtures/resources");
    // First run: the packaged copy becomes the stored one and the download is sent (and never
    // answered: the harness calls the completion itself).
    if (!DataManager::getInstance()->getDocument()) fuzzsupport::fail("no document at start");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::string storedPath = platform::Files::getInstance().fullPath(DataManager::kFileName);
    const std::string before = readAll(storedPath);

    platform::RefPtr<DataDict> converted = Utils::getJsonDataFromString(body);
    const bool usable = DataManager::isUsableDocument(converted.get(), nullptr);

    platform::RefPtr<platform::HttpResponse> response = platform::makeRef<platform::HttpResponse>(
        platform::RefPtr<platform::HttpRequest>(), true, 200L, body, std::string());
    DataManager* manager = DataManager::getInstance();
    manager->onLoaded(nullptr, response.get());

    const std::string after = readAll(storedPath);
    if (!usable && after != before) fuzzsupport::fail("a refused download replaced data.txt");
    if (usable && after != body) fuzzsupport::fail("a usable download was not stored whole");

    Constants* constants = Constants::getInstance();
    constants->resetForTesting();
    constants->init();
    // The rules divide by these and draw the clock in two digits.
    if (constants->cellsHorizontal < 1 || constants->cellsHorizontal > 32)
        fuzzsupport::fail("board size out of range");
    if (constants->time < 1 || constants->time > 99) fuzzsupport::fail("round length out of range");
    if (constants->hp < 100) fuzzsupport::fail("player hit points out of range");
    for (int enemy = 1; enemy <= 3; ++enemy)
        if (constants->enemyAtkRand[enemy] < 1 || constants->enemyDefRand[enemy] < 1 ||
            constants->enemyHp[enemy] < 100)
            fuzzsupport::fail("enemy numbers out of range");
    // And every other number within the limits the game and the server share.
    for (const pbcommon::NumberSetting& s : pbcommon::kNumberSettings)
        if (!pbcommon::withinLimits(s, constants->number(std::string(s.key))))
            fuzzsupport::fail("a number outside its limits");

#ifdef PB_FUZZ_WITH_SERVER
    // The server's check, and the bounds it derives from any text (no overflow on the way).
    std::string error;
    (void)pbserver::SettingsDocument::validate(body, error);
    (void)pbserver::BattleLimits::derive(body, 25);
#endif
    return 0;
}
