/*
 * Keeps the whole save store as one JSON object in browser storage. open() reads it into the
 * caller's map and remembers the path; write() later serialises the full map back under that path,
 * so open() must come first. Both share one layout, a kind letter and a value in a two-element
 * array, so a change to one needs the same change in the other.
 */
#include "platform/backends/web/LocalStorageSaveStoreBackend.h"

#include "platform/backends/web/WebImports.h"
#include "platform/services/Log.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace platform {

namespace {

std::string storageKey(const std::string& path) {
    return "pb.store:" + path;
}

std::string boolText(bool b) {
    return b ? "true" : "false";
}

} // namespace

bool LocalStorageSaveStoreBackend::open(const std::string& path, SavedValues& values) {
    m_path = path;
    // The page's storage has no handle to open: it is always there.
    m_open = true;
    const std::string key = storageKey(path);
    std::optional<std::string> text = web::takeString(pb_storage_get(key.data(), key.size()));
    // With nothing stored yet the open still succeeds, and values stays as passed in.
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
        // Entries of another shape are skipped singly, so one bad entry does not cost the rest.
        if (!v.IsArray() || v.Size() != 2 || !v[0].IsString()) continue;
        const std::string name(member.name.GetString(), member.name.GetStringLength());
        const std::string kind = v[0].GetString();
        // The value must match its letter: ["i", 5] becomes an Integer with text "5" and intValue
        // 5, while ["i", "5"] or a number beyond int is dropped.
        if (kind == "s" && v[1].IsString())
            values[name] = {SaveKind::String, std::string(v[1].GetString(), v[1].GetStringLength()),
                            0};
        else if (kind == "i" && v[1].IsInt())
            values[name] = {SaveKind::Integer, std::to_string(v[1].GetInt()), v[1].GetInt()};
        else if (kind == "b" && v[1].IsBool())
            values[name] = {SaveKind::Bool, boolText(v[1].GetBool()), v[1].GetBool() ? 1 : 0};
    }
    return true;
}

bool LocalStorageSaveStoreBackend::write(const SavedValues& values, const std::set<std::string>&) {
    if (!m_open) return false;
    // With a count of 2 the next write passes this check and the one after fails; at 0 the
    // countdown is off. Writes refused while closed do not use it up.
    if (m_failCountdown > 0 && --m_failCountdown == 0) {
        logLine("save store: flush failed; changes kept in memory");
        return false;
    }
    // The whole document each time: local storage replaces a value, it cannot patch one.
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> w(out);
    w.StartObject();
    for (const auto& [key, v] : values) {
        w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
        w.StartArray();
        // Integers and bools are saved from intValue, not text, which open() rebuilds. A Bool with
        // intValue 5 is saved as true and comes back as 1.
        switch (v.kind) {
        case SaveKind::String:
            w.String("s");
            w.String(v.text.data(), static_cast<rapidjson::SizeType>(v.text.size()));
            break;
        case SaveKind::Integer:
            w.String("i");
            w.Int(v.intValue);
            break;
        case SaveKind::Bool:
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
    return true;
}

} // namespace platform
