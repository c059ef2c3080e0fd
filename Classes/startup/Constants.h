#pragma once

#include <map>
#include <string>
#include <vector>

// The tuning constants, read once from the settings document. Everything is 0 or empty until
// init() has run; init() runs only once per process, so a document that arrives later takes
// effect at the next launch.
class Constants {
  public:
    static Constants* getInstance();

    // Reads every key of the settings document in its order (first call only).
    void init();
    bool isInitialised() const { return m_initialised; }

    // Board: square, columns == rows; cells are square too.
    int cellsHorizontal = 0;                      // "CELLS_HORIZONTAL"
    int cellsVertical = 0;                        // same value
    int cellWidth = 0;                            // "CELL_WIDTH"
    int cellHeight = 0;                           // same value
    int cellBgHorizontal = 0, cellBgVertical = 0; // "CELLBG_HORIZONTAL" (read, unused)
    int cellBgWidth = 0, cellBgHeight = 0;        // "CELLBG_WIDTH" (read, unused)
    int stateNormal = 0, stateNormal1 = 0, stateNormal2 = 0,
        stateNormal3 = 0; // "STATE_NORMAL" +0..3

    // Enemies, indexed by enemy id 1..3 (index 0 unused).
    int enemyAtk[4] = {};     // "ENEMYATK_n"
    int enemyAtkRand[4] = {}; // "ENEMYATK_RAND_n"
    int enemyDef[4] = {};     // "ENEMYDEF_n"
    int enemyDefRand[4] = {}; // "ENEMYDEF_RAND_n"
    int enemyHp[4] = {};      // "ENEMYHP_n"

    int hp = 0;                                // "HP"
    int eyeDef = 0;                            // "eyeDEF"
    int girlAtk = 0;                           // "girlATK"
    int girlDef = 0;                           // "girlDEF"
    int gorillaAtk = 0;                        // "gorillaATK"
    int gorillaDef = 0;                        // "gorillaDEF"
    int time = 0;                              // "TIME"
    int winNum = 0, loseNum = 0, winScore = 0; // "win_num", "lose_num", "win_score" (read, unused)

    // Any number key of the document as init() read it (within its limits); 0 before init()
    // and for a key that is not a number of the document.
    int number(const std::string& key) const;
    // The text of the settings document the numbers were read from (a battle record keeps its
    // digest).
    const std::string& settingsText() const { return m_settingsText; }

    // Long texts by settings key: "coffee-ch", "coffee-en", "enemyinfo_1_ch", ...
    const std::string& text(const std::string& key) const;

    // The number keys a rule uses; a settings document without any of them is not usable.
    static const std::vector<const char*>& requiredNumberKeys();
    // Every text key, in document order.
    static const std::vector<std::string>& textKeys();

    // Back to the empty, uninitialised state (tests only).
    void resetForTesting();

  private:
    bool m_initialised = false;
    std::map<std::string, int> m_numbers;
    std::map<std::string, std::string> m_texts;
    std::string m_settingsText;
    friend class ConstantsTestAccess;
};
