#pragma once

#include "platform/core/Node.h"

#include <functional>
#include <string>

namespace platform {

enum class TextHAlignment { Left, Center, Right };
enum class TextVAlignment { Top, Center, Bottom };

// A line (or box) of text in a named font. Without a box size, the label measures its text
// through the text measurer the backend installs (a font-free estimate by default).
class Label : public Node {
  public:
    // Returns the size of a text in design units.
    using TextMeasurer =
        std::function<Size(const std::string& text, const std::string& fontName, float fontSize)>;
    // Installs the measurer (null: back to the estimate). Labels measure when their text or
    // font changes.
    static void setTextMeasurer(TextMeasurer measurer);
    // The estimate: CJK characters 1 em wide, others 0.55 em; lines 1.2 em high.
    static Size estimateTextSize(const std::string& text, float fontSize);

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
    void setHorizontalAlignment(TextHAlignment a) { m_hAlign = a; }
    void setVerticalAlignment(TextVAlignment a) { m_vAlign = a; }

  private:
    void remeasure();

    std::string m_text, m_font;
    float m_fontSize;
    Size m_dimensions;
    TextHAlignment m_hAlign;
    TextVAlignment m_vAlign;
};

} // namespace platform
