/*
 * Reads the battle's numbers and texts from the settings document once and then serves them from
 * memory. init() passes every number through readNumber(), which replaces a missing or
 * out-of-range value where it can, and keeps the result both under its key and in a field. Texts
 * are copied without any check. number() and text() look only at these copies, so init() has to
 * run first, and a later change of the document goes unseen until resetForTesting() and another
 * init().
 */
#include "startup/Constants.h"

#include "platform/services/Log.h"
#include "startup/DataManager.h"
#include "startup/Utils.h"

#include "pbcommon/SettingsLimits.h"

#include <algorithm>
#include <climits>

namespace {

// The number keys with their ranges (pbcommon/SettingsLimits.h): outside its range a value
// falls back to the packaged document's value, or to the nearest edge when that one is broken
// too.
using pbcommon::NumberSetting;

const char* const kTextStems[] = {"4eyes",   "bear",   "board",  "cd",   "cellphone", "coffee",
                                  "convex",  "desk",   "egg",    "girl", "gorilla",   "isir",
                                  "monster", "shield", "trophy", "truck"};

// Reads one number, replacing a value the rules cannot live with.
int readNumber(DataManager* data, const std::string& key) {
    const NumberSetting* limit = pbcommon::findNumberSetting(key);
    std::string text = data->getSetting(key);
    // Only keys marked as rules are filled in here; if the packaged text is empty too, the empty
    // text goes on to the range check.
    if (text.empty() && limit && limit->rule) {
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
    // A key with no entry in the limits table is returned unchecked.
    if (!limit || pbcommon::withinLimits(*limit, value)) return value;
    int fallback = Utils::toInt(data->getPackagedSetting(key));
    // The clamp works on the value first read, not on the packaged one: with a range of 1 to 10, a
    // read 50 and a packaged 20 give 10, while a packaged 8 would be used as it is.
    if (!pbcommon::withinLimits(*limit, fallback))
        fallback = std::clamp(value, limit->min, limit->max);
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
    static const std::vector<const char*> keys = [] {
        std::vector<const char*> rules;
        for (const NumberSetting& setting : pbcommon::kNumberSettings)
            if (setting.rule) rules.push_back(setting.key.data()); // literals: NUL-terminated
        return rules;
    }();
    return keys;
}

// The 16 stems in two languages and three enemy texts in two languages make 38 keys, built on the
// first call.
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
    // Every number as read, by key, for number(); the fields below are the rules' view.
    auto readNumber = [&](DataManager* from, const std::string& key) {
        // The leading :: reaches the function above; the plain name would mean this lambda itself.
        const int value = ::readNumber(from, key);
        // Stored after any fallback, so number() and the field agree.
        m_numbers[key] = value;
        return value;
    };

    cellsHorizontal = readNumber(data, "CELLS_HORIZONTAL");
    {
        // Logs the document's raw text, which can differ from cellsHorizontal when a fallback was
        // used.
        std::string text = data->getSetting("CELLS_HORIZONTAL");
        platform::log("======================= %s %d", text.c_str(), Utils::toInt(text));
    }
    cellsVertical = cellsHorizontal;
    cellWidth = readNumber(data, "CELL_WIDTH");
    cellHeight = cellWidth;
    cellBgHorizontal = cellBgVertical = readNumber(data, "CELLBG_HORIZONTAL");
    cellBgWidth = cellBgHeight = readNumber(data, "CELLBG_WIDTH");
    stateNormal = readNumber(data, "STATE_NORMAL");
    // Derived, so number() has no key for these three: a STATE_NORMAL of 10 gives 11, 12 and 13.
    stateNormal1 = stateNormal + 1;
    stateNormal2 = stateNormal + 2;
    stateNormal3 = stateNormal + 3;

    // The id is the index itself, so ENEMYATK_2 lands in enemyAtk[2] and index 0 is left alone.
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
    // Set last; from here on further init() calls return at once.
    m_initialised = true;
}

// An unknown key gives 0, which a caller cannot tell from a stored 0.
int Constants::number(const std::string& key) const {
    auto it = m_numbers.find(key);
    return it == m_numbers.end() ? 0 : it->second;
}

const std::string& Constants::text(const std::string& key) const {
    // Static, so the reference returned for an unknown key stays valid after the call.
    static const std::string empty;
    auto it = m_texts.find(key);
    return it == m_texts.end() ? empty : it->second;
}

// Assigns into the same object: pointers from getInstance() stay good, but references from text()
// into the old map do not.
void Constants::resetForTesting() {
    *this = Constants();
}
