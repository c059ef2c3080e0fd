#pragma once

#include "battle/BattleRecord.h"

#include <cstdint>
#include <string>

// What a replayed battle came to.
struct ReplayResult {
    bool ok = false;   // the record was read and played to a result
    std::string error; // why not, when !ok
    BattleRecord::Outcome outcome = BattleRecord::Outcome::None;
    bool win = false;
    int score = 0;
    int hp = 0;
    int round = 0;
    uint32_t ticks = 0;
    // The replay came to exactly the result the record claims.
    bool matchesRecord = false;
};

// Plays a battle record again: the battle starts from the record's seed and globals and gets
// each input before the tick it was stamped with. The window, the headless driver and the
// verifier all run it tick by tick through step().
class BattleReplay {
  public:
    explicit BattleReplay(BattleRecord record);
    ~BattleReplay();
    BattleReplay(const BattleReplay&) = delete;
    BattleReplay& operator=(const BattleReplay&) = delete;

    // Puts the record's battle on screen in the running director (replacing whatever runs):
    // the settings in use must be the ones the record names. False with *error otherwise.
    [[nodiscard]] bool start(std::string* error);
    // Hands the battle the inputs due now and runs one tick. False once there is nothing
    // more to run: the battle showed its result, left the screen, or ran a while past the
    // record's end without a result (see result()).
    bool step();
    bool finished() const { return m_finished; }
    // Ticks the battle has run.
    uint32_t tick() const;
    const BattleRecord& record() const { return m_record; }
    // The result so far (ok once the battle showed one, or with the reason it cannot).
    ReplayResult result() const;

    // The server's check, headless and self-contained: reads the record, refuses it when it
    // was not played with `settingsText`, sets up what a battle needs (no window, no audio
    // device, no network, a save store in memory: the data folder is never touched), plays it
    // as fast as it runs and reports the replay's result. The resource root (the asset set)
    // must be set; the battle's pictures give the tiles their size. Callable any number of
    // times in one process: each call starts from a fresh director and resets what the last
    // one left.
    static ReplayResult verify(const std::string& recordBytes, const std::string& settingsText);
    // Sets up the process for replaying with `settingsText` as the settings: no network, a save
    // store in memory, no record written, a director with nothing on screen. Both verify()
    // and the game's --replay start here.
    static void prepareProcess(const std::string& settingsText);
    // Ticks a replay runs past the record's end looking for the result.
    static constexpr uint32_t kGraceTicks = 10 * 60;

  private:
    bool deliverDue();
    BattleRecord m_record;
    size_t m_next = 0;
    bool m_started = false;
    bool m_finished = false;
    bool m_background = false;
    std::string m_error;
    ReplayResult m_result;
};
