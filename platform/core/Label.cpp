#include "platform/core/Label.h"

#include <algorithm>

namespace platform {

namespace {
Label::TextMeasurer& measurer() {
    static Label::TextMeasurer m;
    return m;
}

// Decodes one UTF-8 sequence; malformed bytes count as one character each.
char32_t nextCodePoint(const std::string& s, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0x80 && c < 0xC0) extra = 0;
    if (extra == 0 || i + extra >= s.size()) {
        ++i;
        return c;
    }
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return c;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += static_cast<size_t>(extra) + 1;
    return cp;
}

bool isWide(char32_t cp) {
    return (cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
           (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
           (cp >= 0xFFE0 && cp <= 0xFFE6) || cp >= 0x20000;
}
} // namespace

void Label::setTextMeasurer(TextMeasurer m) {
    measurer() = std::move(m);
}

Size Label::estimateTextSize(const std::string& text, float fontSize) {
    if (text.empty()) return {0, 0};
    float widest = 0, line = 0;
    int lines = 1;
    for (size_t i = 0; i < text.size();) {
        const char32_t cp = nextCodePoint(text, i);
        if (cp == U'\n') {
            widest = std::max(widest, line);
            line = 0;
            ++lines;
            continue;
        }
        line += (isWide(cp) ? 1.0f : 0.55f) * fontSize;
    }
    widest = std::max(widest, line);
    return {widest, lines * 1.2f * fontSize};
}

RefPtr<Label> Label::create(const std::string& text, const std::string& fontName, float fontSize) {
    return makeRef<Label>(text, fontName, fontSize, Size(), TextHAlignment::Center,
                          TextVAlignment::Top);
}

RefPtr<Label> Label::create(const std::string& text, const std::string& fontName, float fontSize,
                            Size dimensions, TextHAlignment hAlign, TextVAlignment vAlign) {
    return makeRef<Label>(text, fontName, fontSize, dimensions, hAlign, vAlign);
}

Label::Label(std::string text, std::string fontName, float fontSize, Size dimensions,
             TextHAlignment hAlign, TextVAlignment vAlign)
    : m_text(std::move(text)), m_font(std::move(fontName)), m_fontSize(fontSize),
      m_dimensions(dimensions), m_hAlign(hAlign), m_vAlign(vAlign) {
    setAnchorPoint({0.5f, 0.5f});
    remeasure();
}

void Label::setString(const std::string& text) {
    if (text == m_text) return;
    m_text = text;
    remeasure();
}

void Label::setFontSize(float size) {
    m_fontSize = size;
    remeasure();
}

void Label::setDimensions(Size dimensions) {
    m_dimensions = dimensions;
    remeasure();
}

void Label::remeasure() {
    if (m_dimensions.width > 0 && m_dimensions.height > 0) {
        setContentSizeInternal(m_dimensions);
        return;
    }
    Size measured =
        measurer() ? measurer()(m_text, m_font, m_fontSize) : estimateTextSize(m_text, m_fontSize);
    // A box with only a width keeps it and takes the measured height.
    if (m_dimensions.width > 0) measured.width = m_dimensions.width;
    setContentSizeInternal(measured);
}

} // namespace platform
