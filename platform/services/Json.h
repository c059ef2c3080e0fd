#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class JsonKind { Object, Array, String, Number, True, False, Null };

// One node of a parsed JSON text. Members keep their document order and duplicates; a
// number keeps its literal text ("1.50" stays "1.50").
class JsonValue {
  public:
    JsonValue(JsonKind kind, std::string name, std::string text)
        : m_kind(kind), m_name(std::move(name)), m_text(std::move(text)) {}
    // Frees the subtree without recursion, so a deep tree cannot exhaust the stack.
    ~JsonValue();
    JsonValue(const JsonValue&) = delete;
    JsonValue& operator=(const JsonValue&) = delete;

    JsonKind kind() const { return m_kind; }
    bool isContainer() const { return m_kind == JsonKind::Object || m_kind == JsonKind::Array; }
    // The member name; empty for array elements and the root.
    const std::string& name() const { return m_name; }
    // A string's text, a number's literal text, "true", "false" or "null"; empty for
    // containers.
    const std::string& text() const { return m_text; }
    const std::vector<std::unique_ptr<JsonValue>>& children() const { return m_children; }
    // The first member of that name, or null.
    const JsonValue* member(std::string_view name) const;

    void addChild(std::unique_ptr<JsonValue> child) { m_children.push_back(std::move(child)); }

  private:
    JsonKind m_kind;
    std::string m_name;
    std::string m_text;
    std::vector<std::unique_ptr<JsonValue>> m_children;
};

class Json {
  public:
    static constexpr size_t kMaxInputBytes = 8 * 1024 * 1024;
    static constexpr int kMaxDepth = 256;

    // The tree of a JSON text, or null with a reason in *error: a syntax error, invalid
    // UTF-8, nesting deeper than kMaxDepth or input larger than kMaxInputBytes.
    static std::unique_ptr<JsonValue> parse(std::string_view text, std::string* error = nullptr);
};

} // namespace platform
