/*
 * Checks that the print level limits only what reaches stderr, while the capture keeps each
 * message in full and without its level prefix. The logging state is static, so the fixture sets
 * it up before each test and puts it back afterwards.
 */
#include "platform/services/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;

namespace {

class LogLevels : public ::testing::Test {
  protected:
    void SetUp() override {
        LogCapture::setToStderr(true);
        LogCapture::setCapturing(true);
        (void)LogCapture::take();
    }
    void TearDown() override {
        // Restores the level that the next test checks before it sets one itself.
        LogCapture::setPrintLevel(LogLevel::Warning);
        LogCapture::setCapturing(false);
        LogCapture::setToStderr(false);
    }
    // What one line of each level prints, at the given print level.
    std::string printedAt(LogLevel threshold) {
        LogCapture::setPrintLevel(threshold);
        ::testing::internal::CaptureStderr();
        // logLine takes no level; the output at Debug shows it as "debug: ".
        logLine("a trace");
        log(LogLevel::Info, "count %d", 3);
        logWarning("a warning");
        logError("an error");
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(LogLevels, TerminalShowsWarningsUnlessVerboseAndTheCaptureKeepsEveryText) {
    const std::vector<std::string> texts = {"a trace", "count 3", "a warning", "an error"};

    EXPECT_EQ(LogCapture::printLevel(), LogLevel::Warning) << "a normal run prints warnings";
    EXPECT_EQ(printedAt(LogLevel::Warning), "warning: a warning\nerror: an error\n");
    // The capture also holds the two lines that were not printed. take() empties it, so the second
    // round starts afresh.
    EXPECT_EQ(LogCapture::take(), texts);

    EXPECT_EQ(printedAt(LogLevel::Debug),
              "debug: a trace\ninfo: count 3\nwarning: a warning\nerror: an error\n");
    EXPECT_EQ(LogCapture::take(), texts);
}

TEST_F(LogLevels, LongLinesAreKeptWhole) {
    const std::string longText(2000, 'x');
    log("%s", longText.c_str());
    // Covers the overload with a level too; the "!" at the very end would be the first thing lost
    // to truncation.
    log(LogLevel::Warning, "%s!", longText.c_str());
    EXPECT_EQ(LogCapture::take(), (std::vector<std::string>{longText, longText + "!"}));
}

} // namespace
