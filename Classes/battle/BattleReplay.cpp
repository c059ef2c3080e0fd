#include "battle/BattleReplay.h"

#include "battle/BattleRecorder.h"
#include "battle/GameLayer.h"
#include "startup/Constants.h"
#include "startup/DataManager.h"
#include "startup/SaveKeys.h"
#include "startup/ScreenWiring.h"

#include "platform/core/Director.h"
#include "platform/core/FileUtils.h"
#include "platform/core/FixedStep.h"
#include "platform/core/Scene.h"
#include "platform/services/Alerts.h"
#include "platform/services/AssetMisses.h"
#include "platform/services/Audio.h"
#include "platform/services/HttpClient.h"
#include "platform/services/Log.h"
#include "platform/services/SaveStore.h"
#include "platform/services/TestTransport.h"

#include <algorithm>
#include <memory>

namespace {

// Set by the recorder when the replayed battle shows its result.
struct Finish {
    bool seen = false;
    BattleRecord record;
};
Finish& finish() {
    static Finish f;
    return f;
}

platform::Vec2 designPoint(const BattleRecord::Input& in) {
    return {static_cast<float>(in.x) / BattleRecord::kGridPerUnit,
            static_cast<float>(in.y) / BattleRecord::kGridPerUnit};
}

} // namespace

BattleReplay::BattleReplay(BattleRecord record) : m_record(std::move(record)) {}

BattleReplay::~BattleReplay() {
    BattleRecorder::setFinishedHandler(nullptr);
}

bool BattleReplay::start(std::string* error) {
    auto refuse = [&](const std::string& why) {
        m_error = why;
        if (error) *error = why;
        return false;
    };
    Constants* constants = Constants::getInstance();
    if (!constants->isInitialised()) return refuse("no settings are loaded");
    if (BattleRecord::digestOf(constants->settingsText()) != m_record.settingsDigest)
        return refuse("the record was played with other settings (digest " +
                      BattleRecord::hex(m_record.settingsDigest) + ", these are " +
                      BattleRecord::hex(BattleRecord::digestOf(constants->settingsText())) + ")");

    // The globals the battle carried over from the ones before it.
    GameLayer::winNum = m_record.start.winNum;
    AD = m_record.start.ad;
    BattleRecorder::setGlobalFlags(m_record.start.flags);
    time_help = m_record.start.timeHelp;
    platform::SaveStore::getInstance().setIntegerForKey(SaveKeys::LastEnemyID,
                                                        m_record.start.enemyId);

    platform::Director& director = platform::Director::getInstance();
    director.setDesignResolutionSize({m_record.designWidth, m_record.designHeight});
    BattleRecorder::setNextSeed(m_record.seed);
    finish() = Finish();
    BattleRecorder::setFinishedHandler([](const BattleRecord& r) {
        finish().seen = true;
        finish().record = r;
    });
    platform::RefPtr<platform::Scene> scene = GameLayer::scene();
    if (!scene) return refuse("the battle could not be set up");
    // Straight onto the screen, as the first scene: the ticks count from its start.
    if (director.getRunningScene()) {
        director.replaceScene(scene);
        director.mainLoop(0); // applies the replacement; a frame of no time moves nothing
    } else {
        director.runWithScene(scene);
    }
    if (GameLayer::sharedGame() == nullptr || BattleRecorder::currentRecord() == nullptr)
        return refuse("the battle did not start");
    m_started = true;
    return true;
}

uint32_t BattleReplay::tick() const {
    return m_started ? BattleRecorder::currentTick() : 0;
}

bool BattleReplay::deliverDue() {
    platform::Director& director = platform::Director::getInstance();
    const uint32_t now = tick();
    while (m_next < m_record.inputs.size() && m_record.inputs[m_next].tick <= now) {
        const BattleRecord::Input& in = m_record.inputs[m_next];
        if (in.tick < now) {
            // Only possible when the battle stopped counting ticks for a while it did not stop
            // for when recorded; the record does not belong to these rules.
            m_error = "input " + std::to_string(m_next) + " is due at tick " +
                      std::to_string(in.tick) + " but the battle is at " + std::to_string(now);
            return false;
        }
        ++m_next;
        platform::TouchDispatcher& touches = director.getTouchDispatcher();
        using K = BattleRecord::InputKind;
        switch (in.kind) {
        case K::TouchDown:
            touches.touchBegan(0, designPoint(in));
            break;
        case K::TouchMove:
            touches.touchMoved(0, designPoint(in));
            break;
        case K::TouchUp:
            touches.touchEnded(0, designPoint(in));
            break;
        case K::TouchCancel:
            touches.touchCancelled(0, designPoint(in));
            break;
        case K::KeyBack:
        case K::KeyMenu:
            // The key reached the screen when it was recorded, so no dialog was up then; one
            // the battle opened (its message box has no answer that matters) was dismissed by
            // a press the screen never saw.
            platform::Alerts::getInstance().clear();
            if (in.kind == K::KeyBack)
                director.getKeyDispatcher().dispatchBackClicked();
            else
                director.getKeyDispatcher().dispatchMenuClicked();
            break;
        case K::Background:
            // What the app does when it leaves the screen: the battle pauses, no tick runs.
            BattleRecorder::lifecycle(true);
            if (GameLayer* battle = GameLayer::sharedGame()) battle->showPause();
            m_background = true;
            break;
        case K::Foreground:
            BattleRecorder::lifecycle(false);
            m_background = false;
            break;
        }
        if (finish().seen || GameLayer::sharedGame() == nullptr) return true;
    }
    if (m_background && m_next < m_record.inputs.size()) {
        m_error = "the record goes on while the game is in the background (input " +
                  std::to_string(m_next) + ")";
        return false;
    }
    return true;
}

bool BattleReplay::step() {
    if (!m_started || m_finished) return false;
    auto stop = [this] {
        m_finished = true;
        return false;
    };
    if (!deliverDue()) return stop();
    if (finish().seen) return stop();
    if (GameLayer::sharedGame() == nullptr) {
        m_error = "the battle left the screen without a result";
        return stop();
    }
    if (m_background) {
        m_error = "the record ends in the background";
        return stop();
    }
    const uint64_t limit =
        std::min<uint64_t>(uint64_t{m_record.result.ticks} + kGraceTicks, BattleRecord::kMaxTicks);
    if (tick() >= limit) {
        m_error = "no result " + std::to_string(kGraceTicks) + " ticks after the record's end";
        return stop();
    }
    platform::Director::getInstance().mainLoop(platform::FixedStep::kTickSeconds);
    if (finish().seen) return stop();
    return true;
}

ReplayResult BattleReplay::result() const {
    ReplayResult r;
    if (!finish().seen || !m_error.empty()) {
        r.error = m_error.empty() ? "the replay has not come to a result" : m_error;
        return r;
    }
    const BattleRecord::Result& got = finish().record.result;
    r.ok = true;
    r.outcome = got.outcome;
    r.win = got.outcome == BattleRecord::Outcome::Win;
    r.score = got.score;
    r.hp = got.hp;
    r.round = got.round;
    r.ticks = got.ticks;
    // The inputs the replay's own recorder saw must be the record's too: every input found
    // the battle where it found it when recorded.
    r.matchesRecord = got == m_record.result && finish().record.inputs == m_record.inputs;
    return r;
}

namespace {

// The settings of the last verification: converting the same text again is skipped.
std::string& verifiedSettings() {
    static std::string text;
    return text;
}

void resetProcessState() {
    platform::Director::getInstance().reset();
    BattleRecorder::reset();
    GameLayer::setTileSource(nullptr);
    platform::Alerts::getInstance().clear();
    (void)platform::Audio::getInstance().takePlayedEffects();
    (void)platform::HttpClient::getInstance().takeSentRequests();
    (void)platform::LogCapture::take();
    platform::AssetMisses::clear();
}

} // namespace

void BattleReplay::prepareProcess(const std::string& settingsText) {
    resetProcessState();
    // No byte leaves the process and none reaches the player's files: requests wait on a
    // transport that never answers, the store lives in memory, records are not written.
    platform::HttpClient::getInstance().setTransport(std::make_unique<platform::TestTransport>());
    (void)platform::SaveStore::getInstance().open(platform::SaveStore::kInMemory);
    BattleRecorder::setWritesFiles(false);
    // A battle quit or ended into another screen leaves the stage as in the game.
    registerScreens();
    Constants* constants = Constants::getInstance();
    if (!constants->isInitialised() || verifiedSettings() != settingsText ||
        constants->settingsText() != settingsText) {
        DataManager::useDocumentForReplay(settingsText);
        constants->resetForTesting();
        constants->init();
        verifiedSettings() = settingsText;
    }
    platform::Director& director = platform::Director::getInstance();
    director.setContentScaleFactor(2.0f);
    director.setAnimationInterval(platform::FixedStep::kTickSeconds);
    platform::FileUtils::getInstance().setResourceDirectory("iphoneHD");
}

ReplayResult BattleReplay::verify(const std::string& recordBytes, const std::string& settingsText) {
    ReplayResult r;
    std::string error;
    std::optional<BattleRecord> record = BattleRecord::decode(recordBytes, &error);
    if (!record) {
        r.error = error;
        return r;
    }
    if (record->settingsDigest != BattleRecord::digestOf(settingsText)) {
        r.error = "the record was played with other settings (digest " +
                  BattleRecord::hex(record->settingsDigest) + ")";
        return r;
    }

    // A verification in a process that also plays leaves its own battles recorded as before.
    const bool writes = BattleRecorder::writesFiles();
    prepareProcess(settingsText);
    {
        BattleReplay replay(std::move(*record));
        if (!replay.start(&error)) {
            r.error = error;
        } else {
            while (replay.step()) {
            }
            r = replay.result();
        }
    }
    resetProcessState();
    BattleRecorder::setWritesFiles(writes);
    return r;
}
