#pragma once

// A test fixture that runs the game on the headless platform: fresh singletons, a temporary
// data directory, a fixture resource root, the test HTTP transport, captured log lines, and
// helpers to advance the clock, tap, press keys and answer requests. Copy or derive freely.

#include "startup/ScreenWiring.h"

#include "platform/core/Director.h"
#include "platform/core/FileUtils.h"
#include "platform/core/Sprite.h"
#include "platform/core/SpriteFrameCache.h"
#include "platform/core/TextureCache.h"
#include "platform/services/Alerts.h"
#include "platform/services/AssetMisses.h"
#include "platform/services/Audio.h"
#include "platform/services/Files.h"
#include "platform/services/HttpClient.h"
#include "platform/services/Log.h"
#include "platform/services/SaveStore.h"
#include "platform/services/TestTransport.h"
#include "startup/BuildSettings.h"
#include "startup/Constants.h"
#include "startup/DataManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#ifndef PB_SOURCE_DIR
#define PB_SOURCE_DIR "."
#endif

class GameFixture : public ::testing::Test {
  protected:
    // The small resource set of these tests: a tiny settings document, a few images and one
    // sprite sheet.
    static std::string fixtureResources() {
        return std::string(PB_SOURCE_DIR) + "/tests/startup/fixtures/resources";
    }

    void SetUp() override {
        char pattern[] = "/tmp/pb-test-XXXXXX";
        char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        m_root = made;
        m_dataDir = m_root + "/data";
        m_resources = m_root + "/resources";
        std::filesystem::copy(fixtureResources(), m_resources,
                              std::filesystem::copy_options::recursive);

        resetPlatform();
        // The screens that others open by name, as the launch registers them.
        registerScreens();
        ASSERT_TRUE(platform::Files::getInstance().setDataDir(m_dataDir));
        reopenStore();
        platform::FileUtils::getInstance().setResourceRoot(m_resources);
        platform::FileUtils::getInstance().setResourceDirectory("iphoneHD");
    }

    void TearDown() override {
        resetPlatform();
        platform::SaveStore::getInstance().close();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // Everything process-wide back to a fresh start (the data directory stays).
    void resetPlatform() {
        platform::Director::getInstance().reset();
        auto transport = std::make_unique<platform::TestTransport>();
        m_transport = transport.get();
        platform::HttpClient::getInstance().setTransport(std::move(transport));
        platform::Director::getInstance().addPreFrameHook(
            [] { platform::HttpClient::getInstance().dispatchCompletions(); });
        platform::Alerts::getInstance().clear();
        platform::Alerts::getInstance().hideBusy();
        platform::SpriteFrameCache::getInstance().removeAllSpriteFrames();
        platform::TextureCache::getInstance().removeAllTextures();
        platform::AssetMisses::clear();
        platform::Sprite::setNameRule(nullptr);
        (void)platform::Audio::getInstance().takePlayedEffects();
        (void)platform::HttpClient::getInstance().takeSentRequests();
        DataManager::resetForTesting();
        Constants::getInstance()->resetForTesting();
        BuildSettings::current() = BuildSettings::fromBuild();
        platform::LogCapture::setCapturing(true);
        (void)platform::LogCapture::take();
        m_log.clear();
    }

    // A new process on the same device: singletons fresh, the store read back from disk.
    void relaunchProcess() {
        resetPlatform();
        reopenStore();
    }

    void reopenStore() {
        ASSERT_TRUE(platform::SaveStore::getInstance().open(m_dataDir + "/" +
                                                            platform::SaveStore::kFileName));
    }

    // Runs that much virtual time in 1/60 s frames (HTTP completions are delivered too).
    void advance(double seconds) {
        int frames = std::max(1, static_cast<int>(seconds * 60 + 0.5));
        for (int i = 0; i < frames; ++i)
            platform::Director::getInstance().mainLoop(1.0 / 60.0);
    }
    void tap(float x, float y) {
        auto& touch = platform::Director::getInstance().getTouchDispatcher();
        touch.touchBegan(1, {x, y});
        touch.touchEnded(1, {x, y});
    }
    void keyBack() { platform::Director::getInstance().getKeyDispatcher().dispatchBackClicked(); }
    void keyMenu() { platform::Director::getInstance().getKeyDispatcher().dispatchMenuClicked(); }

    platform::TestTransport& transport() { return *m_transport; }
    // Delivers the replies the transport has completed, as the next frame would.
    int deliver() { return platform::HttpClient::getInstance().dispatchCompletions(); }
    platform::SaveStore& store() { return platform::SaveStore::getInstance(); }

    // Log lines since the fixture started (or was last reset).
    const std::vector<std::string>& log() {
        for (std::string& line : platform::LogCapture::take())
            m_log.push_back(std::move(line));
        return m_log;
    }
    // Forgets the lines logged so far.
    void clearLog() {
        (void)log();
        m_log.clear();
    }
    bool logged(const std::string& line) { return count(line) > 0; }
    size_t count(const std::string& line) {
        const auto& lines = log();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }
    // True when any log line contains the text.
    bool logMentions(const std::string& text) {
        for (const std::string& line : log())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    // Writes a packaged resource (relative to the resource root).
    void writeResource(const std::string& name, const std::string& bytes) {
        writeFile(m_resources + "/" + name, bytes);
    }
    static void writeFile(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string dataPath(const std::string& name) const { return m_dataDir + "/" + name; }
    std::string resourcePath(const std::string& name) const { return m_resources + "/" + name; }

    std::string m_root, m_dataDir, m_resources;
    platform::TestTransport* m_transport = nullptr;
    std::vector<std::string> m_log;
};
