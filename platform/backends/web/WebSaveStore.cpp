// The save store in the browser: the same keys, kinds and lenient reads as the SQLite store,
// kept as one JSON document in the page's local storage. Each value keeps its kind
// ({"key": ["s"|"i"|"b", value]}), so a reload reads back exactly what was written; one
// setItem replaces the whole document, so a flush is all-or-nothing.
#include "platform/services/SaveStore.h"

#include "platform/backends/web/WebImports.h"
#include "platform/services/Files.h"
#include "platform/services/Log.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace platform {

namespace {

// Stands for the open store: the page's storage has no handle.
char g_openMarker;

std::string storageKey(const std::string& path) {
    return "pb.store:" + path;
}

std::string boolText(bool b) {
    return b ? "true" : "false";
}

} // namespace

SaveStore& SaveStore::getInstance() {
    static SaveStore instance;
    instance.m_lazy = true;
    return instance;
}

SaveStore::~SaveStore() {
    close();
}

void SaveStore::ensureOpen() {
    if (m_lazy && !m_openAttempted) (void)open(Files::getInstance().dataDir() + "/" + kFileName);
}

bool SaveStore::open(const std::string& path) {
    close();
    m_openAttempted = true;
    m_path = path;
    m_values.clear();
    m_dirty.clear();
    const std::string key = storageKey(path);
    std::optional<std::string> text = web::takeString(pb_storage_get(key.data(), key.size()));
    m_db = reinterpret_cast<sqlite3*>(&g_openMarker);
    if (!text) return true;
    rapidjson::Document doc;
    doc.Parse(text->data(), text->size());
    if (doc.HasParseError() || !doc.IsObject()) {
        // Nothing else can be done with a damaged document; start empty and say so.
        logWarning("save store: stored values unreadable, starting empty");
        return true;
    }
    for (const auto& member : doc.GetObject()) {
        const auto& v = member.value;
        if (!v.IsArray() || v.Size() != 2 || !v[0].IsString()) continue;
        const std::string name(member.name.GetString(), member.name.GetStringLength());
        const std::string kind = v[0].GetString();
        if (kind == "s" && v[1].IsString())
            m_values[name] = {Kind::String, std::string(v[1].GetString(), v[1].GetStringLength()),
                              0};
        else if (kind == "i" && v[1].IsInt())
            m_values[name] = {Kind::Integer, std::to_string(v[1].GetInt()), v[1].GetInt()};
        else if (kind == "b" && v[1].IsBool())
            m_values[name] = {Kind::Bool, boolText(v[1].GetBool()), v[1].GetBool() ? 1 : 0};
    }
    return true;
}

void SaveStore::close() {
    if (!m_db) return;
    if (!m_dirty.empty()) (void)flush();
    m_db = nullptr;
}

bool SaveStore::flush() {
    ensureOpen();
    if (!m_db) {
        logWarning("save store: not saved (no store)");
        return false;
    }
    if (m_dirty.empty()) return true;
    if (injectedFailure()) {
        logLine("save store: flush failed; changes kept in memory");
        return false;
    }
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> w(out);
    w.StartObject();
    for (const auto& [key, v] : m_values) {
        w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
        w.StartArray();
        switch (v.kind) {
        case Kind::String:
            w.String("s");
            w.String(v.text.data(), static_cast<rapidjson::SizeType>(v.text.size()));
            break;
        case Kind::Integer:
            w.String("i");
            w.Int(v.intValue);
            break;
        case Kind::Bool:
            w.String("b");
            w.Bool(v.intValue != 0);
            break;
        }
        w.EndArray();
    }
    w.EndObject();
    const std::string key = storageKey(m_path);
    // The page refuses when the storage is full or switched off (a private window).
    if (!pb_storage_set(key.data(), key.size(), out.GetString(), out.GetSize())) {
        logLine("save store: flush failed (browser storage refused); changes kept in memory");
        return false;
    }
    m_dirty.clear();
    return true;
}

std::vector<SaveStore::Entry> SaveStore::entries() {
    ensureOpen();
    std::vector<Entry> out;
    out.reserve(m_values.size());
    for (const auto& [key, v] : m_values)
        out.push_back({key, v.kind, v.text, v.intValue, v.intValue != 0});
    return out;
}

bool SaveStore::injectedFailure() {
    if (m_failCountdown <= 0) return false;
    return --m_failCountdown == 0;
}

} // namespace platform
