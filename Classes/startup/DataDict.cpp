/*
 * Implements the lookups over converted JSON values. A value is exactly one of text, dictionary or
 * list, and asking for the wrong kind gives an empty text or null, so callers can chain lookups
 * and test only the final result.
 */
#include "startup/DataDict.h"

namespace {
// These live as long as the program, so asString() and at() can return a reference even when there
// is nothing to refer to.
const std::string kEmpty;
const DataValue kEmptyValue;
} // namespace

DataValue::DataValue(platform::RefPtr<DataDict> dict) : m_value(std::move(dict)) {}
DataValue::DataValue(platform::RefPtr<DataList> list) : m_value(std::move(list)) {}

const std::string& DataValue::asString() const {
    const std::string* text = std::get_if<std::string>(&m_value);
    return text ? *text : kEmpty;
}

DataDict* DataValue::asDict() const {
    auto* dict = std::get_if<platform::RefPtr<DataDict>>(&m_value);
    return dict ? dict->get() : nullptr;
}

DataList* DataValue::asList() const {
    auto* list = std::get_if<platform::RefPtr<DataList>>(&m_value);
    return list ? list->get() : nullptr;
}

void DataDict::set(const std::string& key, DataValue value) {
    for (auto& entry : m_entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    m_entries.emplace_back(key, std::move(value));
}

// The pointer leads into the entry vector, so a later set() that appends a name can invalidate it.
// Use it before changing the dictionary.
const DataValue* DataDict::get(const std::string& key) const {
    for (const auto& entry : m_entries)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

std::string DataDict::stringForKey(const std::string& key) const {
    const DataValue* value = get(key);
    return value ? value->asString() : std::string();
}

DataDict* DataDict::dictForKey(const std::string& key) const {
    const DataValue* value = get(key);
    return value ? value->asDict() : nullptr;
}

DataList* DataDict::listForKey(const std::string& key) const {
    const DataValue* value = get(key);
    return value ? value->asList() : nullptr;
}

const DataValue& DataList::at(size_t index) const {
    return index < m_items.size() ? m_items[index] : kEmptyValue;
}
