/*
 * Appends JSON to a single string, one call per token. Each key, value and container start first
 * goes through separate, which decides from the stack of open containers and the after-key flag
 * whether a comma is due. Callers must pair each begin with its end and follow each key with
 * exactly one value or container.
 */
#include "platform/backends/headless/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace platform::headless {

// Writing {"a":1,"b":2}: key a finds an empty object and marks it used, its value only clears the
// after-key flag, and key b finds the mark and puts the comma.
void JsonWriter::separate() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_hasElement.empty()) {
        if (m_hasElement.back()) m_out += ',';
        m_hasElement.back() = true;
    }
}

JsonWriter& JsonWriter::beginObject() {
    // Must come before the push, so that the comma and the mark belong to the enclosing container
    // and not to the new one.
    separate();
    m_out += '{';
    m_hasElement.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    m_out += '}';
    // Needs a matching begin: pop_back on an empty vector is undefined.
    m_hasElement.pop_back();
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    separate();
    m_out += '[';
    m_hasElement.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    m_out += ']';
    m_hasElement.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view k) {
    separate();
    appendEscaped(m_out, k);
    m_out += ':';
    m_afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view s) {
    separate();
    appendEscaped(m_out, s);
    return *this;
}

JsonWriter& JsonWriter::value(bool b) {
    separate();
    m_out += b ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::value(int64_t v) {
    separate();
    m_out += std::to_string(v);
    return *this;
}

namespace {

// Whole numbers print without a fraction; others with the shortest text that reads back.
template <class F> void appendNumber(std::string& out, F v, F wholeLimit) {
    // JSON has no way to write NaN or infinity.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    // 3.0 prints as 3. The limit also keeps the value well inside the range of int64_t, where the
    // cast is defined.
    if (v == std::floor(v) && std::fabs(v) < wholeLimit) {
        out += std::to_string(static_cast<int64_t>(v));
        return;
    }
    char buf[64];
    // Called with the caller's own type: 0.1f prints as 0.1, whereas widened to double it would
    // show its extra digits. to_chars writes no terminator, so the end comes from r.ptr.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

} // namespace

JsonWriter& JsonWriter::value(double v) {
    separate();
    appendNumber(m_out, v, 1e15);
    return *this;
}

JsonWriter& JsonWriter::value(float v) {
    separate();
    // Beyond 2^24 a float no longer holds every whole number; print those in full form.
    appendNumber(m_out, v, 1.6e7f);
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    m_out += "null";
    return *this;
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
size_t utf8SequenceLength(std::string_view s, size_t i) {
    // char may be signed, and then bytes from 0x80 up would compare as negative numbers.
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    size_t n;
    uint32_t cp;
    if (c < 0x80) return 1;
    // The lead byte gives the length and the top bits. For C3 A9, n is 2 and cp starts as 3; the
    // loop makes it (3 << 6) | 0x29 = 0xE9.
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is rejected before its missing bytes are read.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
    static const uint32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

} // namespace

void JsonWriter::appendEscaped(std::string& out, std::string_view s) {
    out += '"';
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = utf8SequenceLength(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Skips a single byte, so good text right after a bad one is kept. A cut-off E2 82 at
            // the end gives two replacement marks.
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    out += '"';
}

} // namespace platform::headless
