#include "battle/BattleRecorder.h"

#include "battle/GameLayer.h"
#include "results/BattleScene.h"
#include "startup/Constants.h"
#include "startup/SaveKeys.h"

#include "platform/core/Director.h"
#include "platform/services/Files.h"
#include "platform/services/Log.h"
#include "platform/services/Random.h"
#include "platform/services/SaveStore.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

struct State {
    std::optional<uint64_t> nextSeed;
    bool writesFiles = true;
    std::function<void(const BattleRecord&)> finished;
    const GameLayer* battle = nullptr; // the battle being recorded
    bool entered = false;
    bool done = false;
    uint64_t baseTick = 0;
    int bestBefore = 0;
    bool background = false;
    BattleRecord record;
    std::unique_ptr<BattleRecord> last;
};

State& state() {
    static State s;
    return s;
}

bool* const kFlagGlobals[] = {&shieldTouch, &returnTouch, &kaiguan,      &bool_1,
                              &bool_eye,    &bool_girl,   &bool_gorilla, &clock_10_bool};

int32_t toGrid(float v) {
    const float limit = 4096.0f * BattleRecord::kGridPerUnit;
    // A backend's touch that is no number at all lands in the corner rather than nowhere.
    if (!std::isfinite(v)) return 0;
    const float g = std::clamp(std::round(v * BattleRecord::kGridPerUnit), -limit, limit);
    return static_cast<int32_t>(g);
}

bool recording() {
    const State& s = state();
    return s.battle && s.entered && !s.done;
}

void note(BattleRecord::InputKind kind, int32_t x = 0, int32_t y = 0) {
    State& s = state();
    if (!recording() || s.record.inputs.size() >= BattleRecord::kMaxInputs) return;
    s.record.inputs.push_back({BattleRecorder::currentTick(), kind, x, y});
}

void onTouch(platform::TouchDispatcher::ObservedPhase phase, int, platform::Vec2& at) {
    if (!recording()) return;
    using P = platform::TouchDispatcher::ObservedPhase;
    using K = BattleRecord::InputKind;
    // The rules see the touch where the record can keep it, so a replay hits exactly the same
    // point; 1/32 of a design unit is far below what a finger can aim at.
    const int32_t gx = toGrid(at.x), gy = toGrid(at.y);
    at = {static_cast<float>(gx) / BattleRecord::kGridPerUnit,
          static_cast<float>(gy) / BattleRecord::kGridPerUnit};
    const K kind = phase == P::Began   ? K::TouchDown
                   : phase == P::Moved ? K::TouchMove
                   : phase == P::Ended ? K::TouchUp
                                       : K::TouchCancel;
    note(kind, gx, gy);
}

void onKey(bool back) {
    note(back ? BattleRecord::InputKind::KeyBack : BattleRecord::InputKind::KeyMenu);
}

void installObservers(bool on) {
    platform::Director& d = platform::Director::getInstance();
    d.getTouchDispatcher().setObserver(on ? platform::TouchDispatcher::Observer(onTouch) : nullptr);
    d.getKeyDispatcher().setObserver(on ? platform::KeyDispatcher::Observer(onKey) : nullptr);
}

void writeFile(const char* name, const std::string& bytes) {
    if (!platform::Files::getInstance().writeAtomic(name, bytes))
        platform::log(platform::LogLevel::Warning, "battle: the record %s could not be written",
                      name);
}

void finishWith(GameLayer& battle, BattleRecord::Outcome outcome) {
    State& s = state();
    if (s.battle != &battle || !s.entered || s.done) return;
    s.done = true;
    const bool won = outcome == BattleRecord::Outcome::Win;
    BattleRecord::Result& r = s.record.result;
    r.outcome = outcome;
    r.score = won ? BattleScene::winScore(battle.round, AD) : 0;
    r.hp = battle.playerHp;
    r.round = battle.round;
    r.ticks = BattleRecorder::currentTick();
    s.last = std::make_unique<BattleRecord>(s.record);
    if (s.writesFiles) {
        const std::string bytes = s.record.encode();
        writeFile(BattleRecorder::kLastFile, bytes);
        // The same rule as the saved best: a win above it, or the first win of all.
        if (won && (s.bestBefore == 0 || r.score > s.bestBefore))
            writeFile(BattleRecorder::kBestFile, bytes);
    }
    if (s.finished) s.finished(*s.last);
}

} // namespace

void BattleRecorder::setNextSeed(std::optional<uint64_t> seed) {
    state().nextSeed = seed;
}

void BattleRecorder::setWritesFiles(bool on) {
    state().writesFiles = on;
}

bool BattleRecorder::writesFiles() {
    return state().writesFiles;
}

void BattleRecorder::setFinishedHandler(std::function<void(const BattleRecord&)> handler) {
    state().finished = std::move(handler);
}

uint8_t BattleRecorder::globalFlags() {
    uint8_t flags = 0;
    for (size_t i = 0; i < std::size(kFlagGlobals); ++i)
        if (*kFlagGlobals[i]) flags |= static_cast<uint8_t>(1u << i);
    return flags;
}

void BattleRecorder::setGlobalFlags(uint8_t flags) {
    for (size_t i = 0; i < std::size(kFlagGlobals); ++i)
        *kFlagGlobals[i] = (flags >> i) & 1u;
}

void BattleRecorder::battleCreated(GameLayer& battle) {
    State& s = state();
    if (s.battle && s.battle != &battle) installObservers(false);
    s.battle = &battle;
    s.entered = false;
    s.done = false;
    s.background = false;
    s.record = BattleRecord();

    // One seed for both random sources of the battle, so that its tiles and the enemy's rolls
    // follow from it alone, whatever the menus drew before.
    uint64_t seed;
    if (s.nextSeed) {
        seed = *s.nextSeed;
        s.nextSeed.reset();
    } else {
        seed = (uint64_t{platform::Random::next32()} << 32) | platform::Random::next32();
    }
    platform::Random::seed(seed);
    s.record.seed = seed;

    // The numbers were read from this text when the settings were first used (the menus do
    // that); a later download takes effect at the next launch, so it is the one played with.
    s.record.settingsDigest = BattleRecord::digestOf(Constants::getInstance()->settingsText());
    const platform::Size win = platform::Director::getInstance().getWinSize();
    s.record.designWidth = win.width;
    s.record.designHeight = win.height;
    platform::SaveStore& store = platform::SaveStore::getInstance();
    s.record.start.winNum = GameLayer::winNum;
    s.record.start.ad = AD;
    s.record.start.enemyId = store.getIntegerForKey(SaveKeys::LastEnemyID);
    s.record.start.flags = globalFlags();
    s.record.start.timeHelp = time_help;
    s.bestBefore = store.getIntegerForKey(SaveKeys::HiScore);
}

void BattleRecorder::battleEntered(GameLayer& battle) {
    State& s = state();
    if (s.battle != &battle || s.entered) return;
    s.entered = true;
    s.baseTick = platform::Director::getInstance().getScheduler().tick();
    installObservers(true);
}

void BattleRecorder::battleFinished(GameLayer& battle, bool won) {
    finishWith(battle, won ? BattleRecord::Outcome::Win : BattleRecord::Outcome::Loss);
}

void BattleRecorder::battleLeft(GameLayer& battle) {
    finishWith(battle, BattleRecord::Outcome::None);
}

void BattleRecorder::battleGone(GameLayer& battle) {
    State& s = state();
    if (s.battle != &battle) return;
    installObservers(false);
    s.battle = nullptr;
    s.entered = false;
}

void BattleRecorder::lifecycle(bool background) {
    State& s = state();
    // Only a change counts: the window may report a lost focus and a minimise in a row.
    if (s.background == background) return;
    s.background = background;
    note(background ? BattleRecord::InputKind::Background : BattleRecord::InputKind::Foreground);
}

const BattleRecord* BattleRecorder::lastRecord() {
    return state().last.get();
}

const BattleRecord* BattleRecorder::currentRecord() {
    return state().battle ? &state().record : nullptr;
}

uint32_t BattleRecorder::currentTick() {
    const State& s = state();
    if (!s.battle || !s.entered) return 0;
    const uint64_t now = platform::Director::getInstance().getScheduler().tick();
    return static_cast<uint32_t>(std::min<uint64_t>(now - s.baseTick, BattleRecord::kMaxTicks));
}

void BattleRecorder::reset() {
    installObservers(false);
    State& s = state();
    std::function<void(const BattleRecord&)> finished = std::move(s.finished);
    const bool writes = s.writesFiles;
    s = State();
    s.writesFiles = writes;
    s.finished = std::move(finished);
}
