#pragma once

#include "platform/core/Node.h"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>

namespace platform {

enum class TextHAlignment { Left, Center, Right };
enum class TextVAlignment { Top, Center, Bottom };

// A line (or box) of text in a named font. Without a full box size, the label measures its
// text through the text measurer the backend installs (a font-free estimate by default); a box
// with only a width wraps the text at that width and takes the wrapped height.
//
// Text never spills out of a full box: it is wrapped at the width of its text area (the whole
// box unless a part of it is set aside with setTextArea) and, when the wrapped text is still
// taller or wider than the area, drawn at the largest smaller size that fits, down to half the
// font size. A label without a box may be given a widest line the same way (setMaxWidth).
class Label : public Node {
  public:
    // Returns the size of a text in design units, laid out in lines no wider than wrapWidth
    // (0: broken only at newlines).
    using TextMeasurer = std::function<Size(const std::string& text, const std::string& fontName,
                                            float fontSize, float wrapWidth)>;
    // A measurer that knows no wrapping (every line as wide as it is).
    using LineMeasurer =
        std::function<Size(const std::string& text, const std::string& fontName, float fontSize)>;
    // Installs the measurer (null: back to the estimate). Labels measure when their text,
    // font or box changes.
    static void setTextMeasurer(TextMeasurer measurer);
    static void setTextMeasurer(LineMeasurer measurer);
    static void setTextMeasurer(std::nullptr_t) { setTextMeasurer(TextMeasurer()); }
    // The estimate: CJK characters 1 em wide, others 0.55 em; lines 1.2 em high. With a wrap
    // width, lines break at spaces and around CJK characters, and a word wider than a line is
    // cut where it overflows.
    static Size estimateTextSize(const std::string& text, float fontSize, float wrapWidth = 0);

    static RefPtr<Label> create(const std::string& text, const std::string& fontName,
                                float fontSize);
    // With a box: the content size is the box, and the text is aligned inside it.
    static RefPtr<Label> create(const std::string& text, const std::string& fontName,
                                float fontSize, Size dimensions,
                                TextHAlignment hAlign = TextHAlignment::Center,
                                TextVAlignment vAlign = TextVAlignment::Top);
    Label(std::string text, std::string fontName, float fontSize, Size dimensions,
          TextHAlignment hAlign, TextVAlignment vAlign);
    const char* className() const override { return "Label"; }

    void setString(const std::string& text);
    const std::string& getString() const { return m_text; }
    const std::string& getFontName() const { return m_font; }
    float getFontSize() const { return m_fontSize; }
    void setFontSize(float size);
    Size getDimensions() const { return m_dimensions; }
    void setDimensions(Size dimensions);
    TextHAlignment getHorizontalAlignment() const { return m_hAlign; }
    TextVAlignment getVerticalAlignment() const { return m_vAlign; }
    void setHorizontalAlignment(TextHAlignment a) {
        markSceneChanged();
        m_hAlign = a;
    }
    void setVerticalAlignment(TextVAlignment a) {
        markSceneChanged();
        m_vAlign = a;
    }

    // The part of a full box the text may use, in the label's own space (origin at the box's
    // lower-left corner), clipped to the box; an empty rectangle gives the whole box back. For
    // a box that something else covers in part, so the text keeps to the free part.
    void setTextArea(const Rect& area);
    // Where the text is laid out and aligned, in the label's own space: the text area of a
    // full box, else the label's whole content.
    Rect getTextArea() const;
    // Sets the text area to the part of the box left free by the given nodes (siblings or any
    // nodes of the same tree): one that covers the lower part of the box raises the area's
    // bottom above it, one over the upper part lowers its top beneath it, `gap` units clear.
    void keepTextClearOf(std::initializer_list<const Node*> covers, float gap = 2);
    // For a label without a box: the widest its text may be drawn (0: no limit).
    void setMaxWidth(float width);
    float getMaxWidth() const { return m_maxWidth; }
    // The smallest size the text is shrunk to, as a share of the font size.
    static constexpr float kSmallestShare = 0.5f;
    // The size the text is drawn at: the font size, or less where it had to shrink to fit.
    float getDrawnFontSize() const { return m_drawnSize; }
    // The block the text takes when drawn, aligned in its text area, in the label's own space.
    Rect getTextRect() const;
    // The width the text is broken into lines at when drawn (0: only at newlines). In a full
    // box it may be a little less than the text area, so that a closing sign the line breaking
    // lets overhang still ends inside the area.
    float getWrapWidth() const { return m_wrap; }

  private:
    void remeasure();
    Size measure(float fontSize, float wrapWidth) const;
    // The largest size on a quarter-unit grid, from the font size down to its smallest share,
    // whose block fits `limit` (a zero height: no limit on height) when broken at `wrapWidth`
    // or a little less; that block in *block and the width it was broken at in *wrap.
    float fittingSize(Size limit, float wrapWidth, Size* block, float* wrap) const;

    std::string m_text, m_font;
    float m_fontSize;
    Size m_dimensions;
    TextHAlignment m_hAlign;
    TextVAlignment m_vAlign;
    Rect m_textArea; // empty: the whole box
    float m_maxWidth = 0;
    float m_drawnSize; // what the text is drawn at
    Size m_block;      // the text's block at that size
    float m_wrap = 0;  // the width it is broken at
};

} // namespace platform
