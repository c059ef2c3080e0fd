#pragma once

#include "platform/core/Node.h"

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

enum class TextHAlignment { Left, Center, Right };
enum class TextVAlignment { Top, Center, Bottom };

// A line (or box) of text in a named font. Without a full box size, the label measures its
// text through the text measurer the backend installs (a font-free estimate by default); a box
// with only a width wraps the text at that width and takes the wrapped height.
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

  private:
    void remeasure();

    std::string m_text, m_font;
    float m_fontSize;
    Size m_dimensions;
    TextHAlignment m_hAlign;
    TextVAlignment m_vAlign;
};

} // namespace platform
