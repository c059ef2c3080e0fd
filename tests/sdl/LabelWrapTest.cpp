// A label box with only a width wraps its text: the font-free estimate (headless) and the
// window's measurer both give the wrapped height.
#include "SdlTestSupport.h"

#include "platform/core/ColorLayer.h"
#include "platform/core/Label.h"

#include <cmath>

using namespace platform;
using namespace sdltest;

namespace {

// A narrow sign at 10 units an em is 5.5 wide, so "aaaa" is 22 and the whole of "aaaa bbbb" 49.5.
// At a wrap of 30 that gives two lines, 22 wide and 24 high. A word too long for a line is cut: at
// 20 three signs fit (16.5), so ten signs take four lines, 48 high.
TEST(LabelEstimate, WrapsAtSpacesAroundWideSignsAndInsideOverlongWords) {
    // Narrow signs are 0.55 em, wide ones 1 em; lines 1.2 em.
    struct Case {
        const char* name;
        const char* text;
        float wrap;
        Size expected; // at 10 units a em
    } cases[] = {
        {"fits on one line", "ab cd", 100, {27.5f, 12}},
        {"breaks at the space", "aaaa bbbb", 30, {22, 24}},
        {"spaces at the break are dropped", "aaaa    bbbb", 30, {22, 24}},
        {"wide signs break anywhere", "你的成績", 25, {20, 24}},
        {"a wide sign after a word starts the next line", "ab你的", 20, {20, 24}},
        {"an overlong word is cut", "abcdefghij", 20, {16.5f, 48}},
        {"newlines still break", "a\nbb", 100, {11, 24}},
        {"a wrapped paragraph after a newline", "ab\naaaa bbbb", 30, {22, 36}},
        {"no width: no wrapping", "aaaa bbbb", 0, {49.5f, 12}},
        {"a negative width is no width", "aaaa bbbb", -5, {49.5f, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Size s = Label::estimateTextSize(c.text, 10, c.wrap);
        EXPECT_NEAR(s.width, c.expected.width, 1e-3);
        EXPECT_NEAR(s.height, c.expected.height, 1e-3);
        // The cases with a wrap of 0 or less are left out, since their lines may be as long as the
        // text.
        if (c.wrap > 0) {
            EXPECT_LE(s.width, c.wrap + 1e-3);
        }
    }
}

TEST(LabelEstimate, AWidthOnlyBoxTakesTheWrappedHeight) {
    // With no measurer installed the label uses the estimate, so the sizes below do not depend on
    // a font.
    Label::setTextMeasurer(nullptr);
    auto label = Label::create("aaaa bbbb", "Helvetica", 10, Size(30, 0));
    EXPECT_EQ(label->getContentSize(), Size(30, 24));
    label->setString("aaaa bbbb cccc");
    EXPECT_EQ(label->getContentSize(), Size(30, 36));
    // Fourteen signs are 77 units, which fit on one line of 100, so the height shrinks back to 12.
    label->setDimensions(Size(100, 0));
    EXPECT_EQ(label->getContentSize(), Size(100, 12));
    // A full box is the box, whatever the text.
    label->setDimensions(Size(30, 50));
    EXPECT_EQ(label->getContentSize(), Size(30, 50));
}

TEST(LabelEstimate, TheInstalledMeasurerIsToldTheBoxWidth) {
    std::vector<float> widths;
    Label::setTextMeasurer(
        [&widths](const std::string&, const std::string&, float size, float wrap) {
            widths.push_back(wrap);
            return Size(wrap > 0 ? wrap : 50, wrap > 0 ? 3 * size : size);
        });
    auto plain = Label::create("text", "Helvetica", 10);
    auto boxed = Label::create("text", "Helvetica", 10, Size(40, 0));
    // The measurer holds widths by reference, so it must be taken out before the test returns. The
    // sizes checked below still come from it: the estimate would make "text" 22 x 12.
    Label::setTextMeasurer(nullptr);
    EXPECT_EQ(widths, (std::vector<float>{0, 40}));
    EXPECT_EQ(plain->getContentSize(), Size(50, 10));
    EXPECT_EQ(boxed->getContentSize(), Size(40, 30));
}

class LabelWrapWindowTest : public WindowTest {};

TEST_F(LabelWrapWindowTest, AWidthOnlyBoxIsAsTallAsItsDrawnLines) {
    const std::string text =
        "Please download the application and register as a member to earn member points.";
    auto line = Label::create("Please", "Helvetica", 16);
    auto boxed = Label::create(text, "Helvetica", 16, Size(120, 0), TextHAlignment::Left);
    const float lineHeight = line->getContentSize().height;
    ASSERT_GT(lineHeight, 0);
    const Size box = boxed->getContentSize();
    EXPECT_FLOAT_EQ(box.width, 120);
    // The text needs several lines at 120 units; the box holds exactly the lines drawn.
    const auto lines =
        window->text().layout(text, "Helvetica", window->nodes().pixelFontSize(16), 240);
    // The layout is asked in pixels, two to a design unit, so its width of 240 is the label's box
    // of 120.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NEAR(box.height, lineHeight * static_cast<float>(lines.size()), 0.5f);

    // Drawn, the last line sits inside the box and nothing spills below it.
    auto scene = Scene::create();
    scene->addChild(ColorLayer::create({0, 0, 0, 255}));
    // Anchored by its lower-left corner, the box starts at y = 100 and grows upwards, which puts
    // the last line in the first lineHeight units above 100.
    boxed->setAnchorPoint({0, 0});
    boxed->setPosition(40, 100);
    scene->addChild(boxed);
    Surface s = draw(scene.get());
    ASSERT_TRUE(s);
    auto inkInRows = [&](float fromY, float toY) {
        int ink = 0;
        // Half a unit is one pixel, so the loops visit each pixel of the band once.
        for (float y = fromY; y < toY; y += 0.5f)
            for (float x = 40; x < 160; x += 0.5f)
                if (!at(s.get(), x, y).near(kBlack, 60)) ++ink;
        return ink;
    };
    EXPECT_GT(inkInRows(100, 100 + lineHeight), 0) << "the last line is not drawn in the box";
    // The band ends one unit short of the box, so a soft edge on the border is not counted as
    // spilt text.
    EXPECT_EQ(inkInRows(80, 99), 0) << "text drawn below the box";
}

} // namespace
