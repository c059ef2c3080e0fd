#include "startup/Constants.h"

#include "platform/services/Log.h"
#include "startup/DataManager.h"
#include "startup/Utils.h"

#include <algorithm>
#include <climits>

namespace {

// Ranges outside which the rules would divide by zero, draw a clock of three digits or build
// an absurd board. A value outside its range falls back to the packaged document's value.
struct Limit {
    const char* key;
    int min;
    int max;
};
constexpr Limit kLimits[] = {
    {"CELLS_HORIZONTAL", 1, 32},
    {"CELL_WIDTH", 1, INT_MAX},
    {"ENEMYATK_RAND_1", 1, INT_MAX},
    {"ENEMYDEF_RAND_1", 1, INT_MAX},
    {"ENEMYHP_1", 100, INT_MAX},
    {"ENEMYATK_RAND_2", 1, INT_MAX},
    {"ENEMYDEF_RAND_2", 1, INT_MAX},
    {"ENEMYHP_2", 100, INT_MAX},
    {"ENEMYATK_RAND_3", 1, INT_MAX},
    {"ENEMYDEF_RAND_3", 1, INT_MAX},
    {"ENEMYHP_3", 100, INT_MAX},
    {"HP", 100, INT_MAX},
    {"TIME", 1, 99},
};

const Limit* limitOf(const std::string& key) {
    for (const Limit& limit : kLimits)
        if (key == limit.key) return &limit;
    return nullptr;
}

bool within(const Limit& limit, int value) {
    return value >= limit.min && value <= limit.max;
}

const char* const kTextStems[] = {"4eyes",   "bear",   "board",  "cd",   "cellphone", "coffee",
                                  "convex",  "desk",   "egg",    "girl", "gorilla",   "isir",
                                  "monster", "shield", "trophy", "truck"};

bool isRuleNumber(const std::string& key) {
    for (const char* k : Constants::requiredNumberKeys())
        if (key == k) return true;
    return false;
}

// Reads one number, replacing a value the rules cannot live with.
int readNumber(DataManager* data, const std::string& key) {
    std::string text = data->getSetting(key);
    if (text.empty() && isRuleNumber(key)) {
        // A document that lacks one number the rules use keeps all its others: only this one
        // comes from the packaged document.
        std::string packaged = data->getPackagedSetting(key);
        if (!packaged.empty()) {
            platform::log(platform::LogLevel::Warning,
                          "setting %s is missing, using the packaged %s", key.c_str(),
                          packaged.c_str());
            text = packaged;
        }
    }
    int value = Utils::toInt(text);
    const Limit* limit = limitOf(key);
    if (!limit || within(*limit, value)) return value;
    int fallback = Utils::toInt(data->getPackagedSetting(key));
    if (!within(*limit, fallback)) fallback = std::clamp(value, limit->min, limit->max);
    platform::log(platform::LogLevel::Warning, "setting %s = %d is out of range, using %d",
                  key.c_str(), value, fallback);
    return fallback;
}

} // namespace

Constants* Constants::getInstance() {
    static Constants instance;
    return &instance;
}

const std::vector<const char*>& Constants::requiredNumberKeys() {
    static const std::vector<const char*> keys = {
        "CELLS_HORIZONTAL", "CELL_WIDTH",      "ENEMYATK_1",
        "ENEMYATK_RAND_1",  "ENEMYDEF_1",      "ENEMYDEF_RAND_1",
        "ENEMYHP_1",        "ENEMYATK_2",      "ENEMYATK_RAND_2",
        "ENEMYDEF_2",       "ENEMYDEF_RAND_2", "ENEMYHP_2",
        "ENEMYATK_3",       "ENEMYATK_RAND_3", "ENEMYDEF_3",
        "ENEMYDEF_RAND_3",  "ENEMYHP_3",       "HP",
        "eyeDEF",           "girlATK",         "girlDEF",
        "gorillaATK",       "gorillaDEF",      "TIME"};
    return keys;
}

const std::vector<std::string>& Constants::textKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all;
        for (const char* stem : kTextStems)
            all.push_back(std::string(stem) + "-ch");
        for (const char* stem : kTextStems)
            all.push_back(std::string(stem) + "-en");
        for (const char* lang : {"ch", "en"})
            for (int id = 1; id <= 3; ++id)
                all.push_back("enemyinfo_" + std::to_string(id) + "_" + lang);
        return all;
    }();
    return keys;
}

void Constants::init() {
    if (m_initialised) return;
    DataManager* data = DataManager::getInstance();

    cellsHorizontal = readNumber(data, "CELLS_HORIZONTAL");
    {
        std::string text = data->getSetting("CELLS_HORIZONTAL");
        platform::log("======================= %s %d", text.c_str(), Utils::toInt(text));
    }
    cellsVertical = cellsHorizontal;
    cellWidth = readNumber(data, "CELL_WIDTH");
    cellHeight = cellWidth;
    cellBgHorizontal = cellBgVertical = readNumber(data, "CELLBG_HORIZONTAL");
    cellBgWidth = cellBgHeight = readNumber(data, "CELLBG_WIDTH");
    stateNormal = readNumber(data, "STATE_NORMAL");
    stateNormal1 = stateNormal + 1;
    stateNormal2 = stateNormal + 2;
    stateNormal3 = stateNormal + 3;

    for (int id = 1; id <= 3; ++id) {
        const std::string n = std::to_string(id);
        enemyAtk[id] = readNumber(data, "ENEMYATK_" + n);
        enemyAtkRand[id] = readNumber(data, "ENEMYATK_RAND_" + n);
        enemyDef[id] = readNumber(data, "ENEMYDEF_" + n);
        enemyDefRand[id] = readNumber(data, "ENEMYDEF_RAND_" + n);
        enemyHp[id] = readNumber(data, "ENEMYHP_" + n);
    }

    hp = readNumber(data, "HP");
    eyeDef = readNumber(data, "eyeDEF");
    girlAtk = readNumber(data, "girlATK");
    girlDef = readNumber(data, "girlDEF");
    gorillaAtk = readNumber(data, "gorillaATK");
    gorillaDef = readNumber(data, "gorillaDEF");
    time = readNumber(data, "TIME");
    winNum = readNumber(data, "win_num");
    loseNum = readNumber(data, "lose_num");
    winScore = readNumber(data, "win_score");

    for (const std::string& key : textKeys())
        m_texts[key] = data->getSetting(key);

    m_settingsText = data->getDocumentText();
    m_initialised = true;
}

const std::string& Constants::text(const std::string& key) const {
    static const std::string empty;
    auto it = m_texts.find(key);
    return it == m_texts.end() ? empty : it->second;
}

void Constants::resetForTesting() {
    *this = Constants();
}
