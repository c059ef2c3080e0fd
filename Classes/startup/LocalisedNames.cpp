/*
 * Turns Chinese image names into their English forms by plain text replacement. The pure functions
 * take the language as an argument, while the two at the end read it from the save store on every
 * call, so a changed language applies to the next name asked for.
 */
#include "startup/LocalisedNames.h"

#include "platform/services/Log.h"
#include "platform/services/SaveStore.h"
#include "startup/SaveKeys.h"

void StringReplace(std::string& text, const std::string& from, const std::string& to) {
    // An empty pattern matches everywhere and would never let the loop end.
    if (from.empty()) return;
    std::string::size_type pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Skipping the inserted text keeps the loop finite when the replacement contains the
        // pattern, as in replacing "a" by "aa".
        pos += to.size();
    }
}

bool isEnglishImages(const std::string& language) {
    return language == "2";
}

std::string localisedFileName(const std::string& name, const std::string& language) {
    std::string result = name;
    if (isEnglishImages(language)) StringReplace(result, "_cn.png", "_en.png");
    return result;
}

// With language "2", "x(chi)_cn.png" becomes "x(eng)_en.png".
std::string localisedFrameName(const std::string& name, const std::string& language) {
    std::string result = name;
    if (isEnglishImages(language)) {
        StringReplace(result, "_cn.png", "_en.png");
        StringReplace(result, "(chi)", "(eng)");
    }
    return result;
}

namespace {

std::string savedLanguage() {
    return platform::SaveStore::getInstance().getStringForKey(SaveKeys::Language);
}

} // namespace

std::string imageFileForCurrentLanguage(const std::string& name) {
    const std::string language = savedLanguage();
    if (!isEnglishImages(language)) return name;
    std::string result = localisedFileName(name, language);
    platform::logLine(result);
    return result;
}

std::string frameCandidateForCurrentLanguage(const std::string& name) {
    return localisedFrameName(name, savedLanguage());
}
