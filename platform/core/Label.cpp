/*
 * Measures a label's text and works out the size, line width and rectangle it is drawn at. A
 * change of text, font size, box, text area or widest line ends in remeasure(), which asks the
 * measurer, shrinks the text by search where it has a limit, and stores the block, drawn size and
 * wrap width. getTextRect() only aligns that stored block, so a change of alignment needs no new
 * measuring. One measurer serves all labels, and installing another does not remeasure those that
 * exist, so it belongs before the first label.
 */
#include "platform/core/Label.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
// Built on first use, so labels or installers that run during static initialization still find it
// ready.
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
    // A sequence cut short by the end of the string yields its lead byte alone. Every path moves i
    // on by at least one, which is what ends the callers' loops.
    if (extra == 0 || i + extra >= s.size()) {
        ++i;
        return c;
    }
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k <= extra; ++k) {
        // Only the lead byte is used up here, so a newline or letter after a broken sequence is
        // still read as itself.
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return c;
        }
        // Each following byte adds six bits: E4 B8 AD gives 0x4, then 0x138, then 0x4E2D.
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
    // An empty function must be caught before it is wrapped: the lambda around it would count as a
    // measurer, so measure() would call it and throw instead of using the estimate.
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
    // Zero, negative, infinite and NaN widths all mean no wrapping. "Hi\nyou" at size 20 gives 33
    // by 48: three letters of 11, two lines of 24.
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
    // The small allowance keeps rounding in the sums from breaking a line that fills the width
    // exactly.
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
        // At size 20 a letter is 11 wide. With a width of 50, "ab cd" has 22 settled, a gap of 11
        // and "c" when "d" would make 55, so a line of 22 ends and "cd" starts the next.
        if (overflows(w)) {
            if (settled > 0) {
                // The word being read moves down whole.
                endLine(settled);
                settled = gap = 0;
            }
            // Tested again because moving the word down may have made enough room. Without the
            // check for a word, a single character wider than the line would end an empty line
            // before itself.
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
      m_dimensions(dimensions), m_hAlign(hAlign), m_vAlign(vAlign), m_drawnSize(fontSize) {
    setAnchorPoint({0.5f, 0.5f});
    remeasure();
}

void Label::setString(const std::string& text) {
    // The same text costs neither a measurement nor a scene change, so callers may set it every
    // frame.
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

void Label::setTextArea(const Rect& area) {
    m_textArea = area;
    remeasure();
}

// The area is worked out once from the present positions; call again after the label or a cover
// moves. With a box 100 high and a gap of 2, covers at -10 to 30 and 80 to 120 leave the text 32
// to 78.
void Label::keepTextClearOf(std::initializer_list<const Node*> covers, float gap) {
    const Size box = getContentSize();
    float bottom = 0, top = box.height;
    const AffineTransform toLabel = worldToNodeTransform();
    for (const Node* cover : covers) {
        if (!cover || !cover->isVisible()) continue;
        const Rect r = cover->boundingBox();
        const AffineTransform toWorld = cover->getParent()
                                            ? cover->getParent()->nodeToWorldTransform()
                                            : AffineTransform::identity();
        float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        // All four corners are carried over, since under rotation two opposite ones would not
        // bound the cover in the label's space.
        for (Vec2 corner : {Vec2(r.minX(), r.minY()), Vec2(r.maxX(), r.minY()),
                            Vec2(r.minX(), r.maxY()), Vec2(r.maxX(), r.maxY())}) {
            const Vec2 p = toLabel.apply(toWorld.apply(corner));
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
        if (x1 <= 0 || x0 >= box.width || y1 <= 0 || y0 >= box.height) continue; // beside it
        // True when the cover's middle lies below the box's middle, so the text moves above it.
        if (y0 + y1 < box.height)
            bottom = std::max(bottom, y1 + gap);
        else
            top = std::min(top, y0 - gap);
    }
    // A box covered from top to bottom keeps its whole area: there is no better place.
    setTextArea(top > bottom ? Rect(0, bottom, box.width, top - bottom) : Rect());
}

void Label::setMaxWidth(float width) {
    m_maxWidth = std::isfinite(width) && width > 0 ? width : 0;
    remeasure();
}

namespace {
bool hasFullBox(Size d) {
    return d.width > 0 && d.height > 0;
}
} // namespace

Rect Label::getTextArea() const {
    const Size content = getContentSize();
    if (!hasFullBox(m_dimensions) || m_textArea.size.width <= 0 || m_textArea.size.height <= 0)
        return Rect(0, 0, content.width, content.height);
    const float x0 = std::clamp(m_textArea.minX(), 0.0f, content.width);
    const float y0 = std::clamp(m_textArea.minY(), 0.0f, content.height);
    // The lower corner is clamped first and then bounds the upper one, so std::clamp gets a valid
    // range and the size cannot go negative. An area from 120 to 150 in a box 100 wide becomes 100
    // to 100.
    const float x1 = std::clamp(m_textArea.maxX(), x0, content.width);
    const float y1 = std::clamp(m_textArea.maxY(), y0, content.height);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Label::getTextRect() const {
    const Rect area = getTextArea();
    // The y axis points up, so top alignment counts down from maxY. A block 24 high centred in an
    // area from 32 to 78 starts at 43.
    float x = area.minX(), y = area.minY();
    if (m_hAlign == TextHAlignment::Center)
        x += (area.size.width - m_block.width) / 2;
    else if (m_hAlign == TextHAlignment::Right)
        x = area.maxX() - m_block.width;
    if (m_vAlign == TextVAlignment::Top)
        y = area.maxY() - m_block.height;
    else if (m_vAlign == TextVAlignment::Center)
        y += (area.size.height - m_block.height) / 2;
    return Rect(x, y, m_block.width, m_block.height);
}

Size Label::measure(float fontSize, float wrapWidth) const {
    return measurer() ? measurer()(m_text, m_font, fontSize, wrapWidth)
                      : estimateTextSize(m_text, fontSize, wrapWidth);
}

float Label::fittingSize(Size limit, float wrapWidth, Size* block, float* wrap) const {
    constexpr float kSlack = 0.01f; // rounding of the measurer's pixels
    constexpr float kStep = 0.25f;
    // One size: broken at the width, then, while a line overhangs (a closing sign kept with
    // its word), at a width narrower by the overhang.
    auto attempt = [&](float size, Size* out, float* brokenAt) {
        float w = wrapWidth;
        Size s = measure(size, w);
        // A width of 0 has no line breaks to move, so it is never narrowed. With a limit of 100
        // and a line of 104, the next try breaks at 95.75.
        for (int tries = 0; w > 0 && tries < 3 && s.width > limit.width + kSlack; ++tries) {
            const float narrower = w - (s.width - limit.width) - 0.25f;
            if (narrower < 1) break;
            w = narrower;
            s = measure(size, w);
        }
        if (out) *out = s;
        if (brokenAt) *brokenAt = w;
        return s.width <= limit.width + kSlack &&
               (limit.height <= 0 || s.height <= limit.height + kSlack);
    };
    if (!(m_fontSize > 0) || !std::isfinite(m_fontSize) || attempt(m_fontSize, block, wrap))
        return m_fontSize;
    // Sizes on the grid from the smallest share (always taken, fitting or not) up to just
    // below the font size; the measure grows with the size, so the largest fitting one is
    // found by halving.
    const int steps = static_cast<int>(std::floor(m_fontSize * (1 - kSmallestShare) / kStep));
    const auto sizeAt = [&](int k) { return m_fontSize - (steps - k) * kStep; };
    int lo = 0, hi = steps - 1; // sizeAt(steps) is the font size, which does not fit
    while (lo < hi) {
        // Rounded up so that lo = mid always advances; with lo 3 and hi 4, rounding down would
        // pick 3 forever.
        const int mid = (lo + hi + 1) / 2;
        if (attempt(sizeAt(mid), nullptr, nullptr))
            lo = mid;
        else
            hi = mid - 1;
    }
    const float size = sizeAt(std::max(lo, 0));
    // Measured once more because the search kept no results and its last try may have been a size
    // that failed.
    attempt(size, block, wrap);
    return size;
}

void Label::remeasure() {
    markSceneChanged();
    m_drawnSize = m_fontSize;
    if (hasFullBox(m_dimensions)) {
        // Must come before getTextArea(), which clips the area to the content size.
        setContentSizeInternal(m_dimensions);
        const Rect area = getTextArea();
        m_wrap = area.size.width;
        if (m_text.empty()) {
            m_block = Size();
            return;
        }
        m_drawnSize = fittingSize(area.size, area.size.width, &m_block, &m_wrap);
        return;
    }
    const float wrap = m_dimensions.width > 0 ? m_dimensions.width : 0;
    m_wrap = wrap;
    Size measured;
    // With no wrap width the text shrinks instead of wrapping. Text 300 wide at size 20 with a
    // limit of 200 is drawn at 13.25 under the estimate, 198.75 wide; text 500 wide stops at size
    // 10 and stays wider than the limit.
    if (wrap == 0 && m_maxWidth > 0 && !m_text.empty())
        m_drawnSize = fittingSize(Size(m_maxWidth, 0), 0, &measured, nullptr);
    else
        measured = m_text.empty() ? Size() : measure(m_fontSize, wrap);
    // Stored before the width is replaced, so alignment uses the text's real width: a block of 150
    // in a box 200 wide is centred at x = 25.
    m_block = measured;
    // A box with only a width keeps it and takes the wrapped height.
    if (wrap > 0) measured.width = wrap;
    setContentSizeInternal(measured);
}

} // namespace platform
