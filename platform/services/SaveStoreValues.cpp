// The values of the save store as the game reads and writes them, the same for every backend:
// each value keeps the kind it was written with, and reads are lenient in the same way (an
// integer written as text reads back as its number, a bool as "true"/"1"/"false"/"0", anything
// else as the default). Where the values are kept between runs is the backend's part.
#include "platform/services/SaveStore.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform {

namespace {

std::string boolText(bool b) {
    return b ? "true" : "false";
}

} // namespace

void SaveStore::put(const std::string& key, Kind kind, const std::string& text, int intValue) {
    ensureOpen();
    m_values[key] = {kind, text, intValue};
    m_dirty.insert(key);
}

void SaveStore::setStringForKey(const std::string& key, const std::string& value) {
    put(key, Kind::String, value, 0);
}

void SaveStore::setIntegerForKey(const std::string& key, int value) {
    put(key, Kind::Integer, std::to_string(value), value);
}

void SaveStore::setBoolForKey(const std::string& key, bool value) {
    put(key, Kind::Bool, boolText(value), value ? 1 : 0);
}

std::string SaveStore::getStringForKey(const std::string& key, const std::string& def) {
    ensureOpen();
    auto it = m_values.find(key);
    return it == m_values.end() ? def : it->second.text;
}

int SaveStore::getIntegerForKey(const std::string& key, int def) {
    ensureOpen();
    auto it = m_values.find(key);
    if (it == m_values.end()) return def;
    if (it->second.kind != Kind::String) return it->second.intValue;
    const std::string& s = it->second.text;
    if (s.empty()) return def;
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || end != s.c_str() + s.size() || n > INT_MAX || n < INT_MIN ||
        s[0] == ' ' || s[0] == '\t' || s[0] == '\n')
        return def;
    return static_cast<int>(n);
}

bool SaveStore::getBoolForKey(const std::string& key, bool def) {
    ensureOpen();
    auto it = m_values.find(key);
    if (it == m_values.end()) return def;
    if (it->second.kind != Kind::String) return it->second.intValue != 0;
    const std::string& s = it->second.text;
    if (s == "true" || s == "1") return true;
    if (s == "false" || s == "0") return false;
    return def;
}

} // namespace platform
