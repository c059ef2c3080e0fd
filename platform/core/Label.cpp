#include "platform/core/Label.h"

#include <algorithm>
#include <cmath>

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

void Label::setTextMeasurer(LineMeasurer m) {
    if (!m) {
        measurer() = nullptr;
        return;
    }
    measurer() = [m = std::move(m)](const std::string& text, const std::string& font, float size,
                                    float) { return m(text, font, size); };
}

Size Label::estimateTextSize(const std::string& text, float fontSize, float wrapWidth) {
    if (text.empty()) return {0, 0};
    float widest = 0;
    int lines = 1;
    if (!(wrapWidth > 0 && std::isfinite(wrapWidth))) {
        float line = 0;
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
    // A line is what is settled up to its last break (no trailing spaces), the spaces after
    // that, and the word being read.
    float settled = 0, gap = 0, word = 0;
    auto endLine = [&](float width) {
        widest = std::max(widest, width);
        ++lines;
    };
    auto overflows = [&](float w) { return settled + gap + word + w > wrapWidth + 1e-3f; };
    for (size_t i = 0; i < text.size();) {
        const char32_t cp = nextCodePoint(text, i);
        if (cp == U'\n') {
            endLine(word > 0 ? settled + gap + word : settled);
            settled = gap = word = 0;
            continue;
        }
        const bool wide = isWide(cp);
        const float w = (wide ? 1.0f : 0.55f) * fontSize;
        if (cp == U' ') {
            if (word > 0) {
                settled += gap + word;
                gap = word = 0;
            }
            if (settled > 0) gap += w; // spaces that begin a line are dropped
            continue;
        }
        if (wide && word > 0) {
            // A wide sign may begin a line: what came before is settled.
            settled += gap + word;
            gap = word = 0;
        }
        if (overflows(w)) {
            if (settled > 0) {
                // The word being read moves down whole.
                endLine(settled);
                settled = gap = 0;
            }
            if (word > 0 && overflows(w)) {
                // A word wider than a whole line is cut where it overflows.
                endLine(word);
                word = 0;
            }
        }
        if (wide) {
            settled += gap + w;
            gap = 0;
        } else {
            word += w;
        }
    }
    widest = std::max(widest, word > 0 ? settled + gap + word : settled);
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
    markSceneChanged();
    if (m_dimensions.width > 0 && m_dimensions.height > 0) {
        setContentSizeInternal(m_dimensions);
        return;
    }
    const float wrap = m_dimensions.width > 0 ? m_dimensions.width : 0;
    Size measured = measurer() ? measurer()(m_text, m_font, m_fontSize, wrap)
                               : estimateTextSize(m_text, m_fontSize, wrap);
    // A box with only a width keeps it and takes the wrapped height.
    if (wrap > 0) measured.width = wrap;
    setContentSizeInternal(measured);
}

} // namespace platform
