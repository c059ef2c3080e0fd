#pragma once

#include "platform/core/Ref.h"

#include <string>
#include <utility>
#include <variant>
#include <vector>

class DataDict;
class DataList;

// One value of a converted JSON document: a text (strings, numbers, booleans and null all
// become their text form), a nested dictionary or a list.
class DataValue {
  public:
    DataValue() = default;
    DataValue(std::string text) : m_value(std::move(text)) {}
    DataValue(platform::RefPtr<DataDict> dict);
    DataValue(platform::RefPtr<DataList> list);

    bool isString() const { return std::holds_alternative<std::string>(m_value); }
    // The text, or the empty string for a container.
    const std::string& asString() const;
    // The container, or null for any other kind.
    DataDict* asDict() const;
    DataList* asList() const;

  private:
    std::variant<std::string, platform::RefPtr<DataDict>, platform::RefPtr<DataList>> m_value;
};

// Names to values in document order. Setting a name that exists replaces its value in place,
// so later duplicates win, as in the document.
class DataDict : public platform::Ref {
  public:
    static platform::RefPtr<DataDict> create() { return platform::makeRef<DataDict>(); }

    void set(const std::string& key, DataValue value);
    // The value of that name, or null.
    const DataValue* get(const std::string& key) const;
    // The text under that name; empty when missing or not a text.
    std::string stringForKey(const std::string& key) const;
    // The container under that name, or null when missing or of another kind.
    DataDict* dictForKey(const std::string& key) const;
    DataList* listForKey(const std::string& key) const;

    size_t size() const { return m_entries.size(); }
    const std::vector<std::pair<std::string, DataValue>>& entries() const { return m_entries; }

  private:
    std::vector<std::pair<std::string, DataValue>> m_entries;
};

// Values in document order.
class DataList : public platform::Ref {
  public:
    static platform::RefPtr<DataList> create() { return platform::makeRef<DataList>(); }

    void push_back(DataValue value) { m_items.push_back(std::move(value)); }
    size_t size() const { return m_items.size(); }
    // Bounds-checked: an index past the end reads as an empty text.
    const DataValue& at(size_t index) const;
    std::string stringAt(size_t index) const { return at(index).asString(); }
    DataDict* dictAt(size_t index) const { return at(index).asDict(); }
    DataList* listAt(size_t index) const { return at(index).asList(); }

  private:
    std::vector<DataValue> m_items;
};
