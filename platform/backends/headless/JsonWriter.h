#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::headless {

// Writes one compact JSON text. Commas are inserted automatically; strings are escaped and any
// invalid UTF-8 is replaced by U+FFFD, so the output is always valid JSON.
class JsonWriter {
  public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view k);
    JsonWriter& value(std::string_view s);
    JsonWriter& value(const char* s) { return value(std::string_view(s)); }
    JsonWriter& value(const std::string& s) { return value(std::string_view(s)); }
    JsonWriter& value(bool b);
    JsonWriter& value(int v) { return value(static_cast<int64_t>(v)); }
    JsonWriter& value(unsigned v) { return value(static_cast<int64_t>(v)); }
    JsonWriter& value(int64_t v);
    JsonWriter& value(double v);
    JsonWriter& value(float v);
    JsonWriter& null();

    const std::string& str() const { return m_out; }
    std::string take() { return std::move(m_out); }

    static void appendEscaped(std::string& out, std::string_view s);

  private:
    void separate();
    std::string m_out;
    // One entry per open container: whether it already holds an element.
    std::vector<bool> m_hasElement;
    bool m_afterKey = false;
};

} // namespace platform::headless
