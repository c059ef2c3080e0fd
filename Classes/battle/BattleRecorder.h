#pragma once

#include "battle/BattleRecord.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class GameLayer;

// Writes the record of every battle: it seeds the battle's random sources at its start, notes
// the battle globals it starts from, and stamps every touch, key and lifecycle event that
// reaches the rules with the tick it arrived before. Records of finished battles are kept in the
// data folder: the last one, and the one that set the saved best score.
class BattleRecorder {
  public:
    static constexpr const char* kLastFile = "last-battle.rec";
    static constexpr const char* kBestFile = "best-battle.rec";

    // The seed the next battle starts from (handed out by a server, or a replay's); without
    // one a battle draws its own from the platform's random source. Taken by that battle.
    static void setNextSeed(std::optional<uint64_t> seed);
    // Whether finished battles are written to the data folder (off for replays, which must
    // not touch the player's files, and for verifications).
    static void setWritesFiles(bool on);
    static bool writesFiles();
    // Called with the result when a battle shows it (a replay stops there).
    static void setFinishedHandler(std::function<void(const BattleRecord&)> handler);

    // --- called by the battle ---
    // At the very start of the set-up, before any tile is drawn: seeds, snapshots the globals.
    static void battleCreated(GameLayer& battle);
    // When the battle layer starts running: tick 0, and its inputs are recorded from now on.
    static void battleEntered(GameLayer& battle);
    // When the result overlay is shown.
    static void battleFinished(GameLayer& battle, bool won);
    // When the battle layer leaves the screen: one left without a result (the pause menu's
    // quit) is recorded as such.
    static void battleLeft(GameLayer& battle);
    // When the battle layer goes away (with or without a result).
    static void battleGone(GameLayer& battle);
    // The app's lifecycle (background true: it left the screen).
    static void lifecycle(bool background);

    // The battle globals as the record's flags, and back.
    static uint8_t globalFlags();
    static void setGlobalFlags(uint8_t flags);

    // The record of the last battle that showed a result in this process; null before.
    static const BattleRecord* lastRecord();
    // The record being written for the battle on screen; null when none.
    static const BattleRecord* currentRecord();
    // Ticks the battle on screen has run.
    static uint32_t currentTick();
    // Forgets everything (tests, verifications).
    static void reset();
};
