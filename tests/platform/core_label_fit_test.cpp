// Text that does not fit its box is drawn smaller, wrapped at the width of the part of the box
// it may use. Measured here with the font-free estimate (CJK 1 em, others 0.55 em, lines
// 1.2 em), so the figures are exact.
#include "platform/core/Label.h"
#include "platform/core/Sprite.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

void expectInside(const Rect& inner, const Rect& outer) {
    constexpr float kSlack = 0.02f;
    EXPECT_GE(inner.minX(), outer.minX() - kSlack);
    EXPECT_GE(inner.minY(), outer.minY() - kSlack);
    EXPECT_LE(inner.maxX(), outer.maxX() + kSlack);
    EXPECT_LE(inner.maxY(), outer.maxY() + kSlack);
}

class LabelFit : public ::testing::Test {
  protected:
    void SetUp() override { Label::setTextMeasurer(nullptr); }
    void TearDown() override { Label::setTextMeasurer(nullptr); }
};

TEST_F(LabelFit, TextKeepsInsideItsBoxOrArea) {
    struct Case {
        const char* name;
        const char* text;
        Size box;
        Rect area; // empty: the whole box
        TextHAlignment h;
        TextVAlignment v;
        float drawnSize; // expected
        Rect textRect;   // expected, label space
    } cases[] = {
        // 10 units: "aaaa bbbb" is 49.5 wide, 12 high.
        {"fits as it is",
         "aaaa bbbb",
         {100, 40},
         {},
         TextHAlignment::Left,
         TextVAlignment::Top,
         10,
         {0, 28, 49.5f, 12}},
        {"centred in the box",
         "aaaa bbbb",
         {100, 40},
         {},
         TextHAlignment::Center,
         TextVAlignment::Center,
         10,
         {25.25f, 14, 49.5f, 12}},
        // Two lines of 12 do not fit 20; at 8.25 the words still break (18.15 + 18.15 > 30)
        // and two lines of 9.9 fit.
        {"too tall: smaller",
         "aaaa bbbb",
         {30, 20},
         {},
         TextHAlignment::Left,
         TextVAlignment::Top,
         8.25f,
         {0, 0.2f, 18.15f, 19.8f}},
        // A word wider than the box is cut where it overflows (5 signs of 5.5 a line).
        {"a word wider than the box is cut",
         "abcdefghij",
         {30, 40},
         {},
         TextHAlignment::Left,
         TextVAlignment::Top,
         10,
         {0, 16, 27.5f, 24}},
        // The area keeps the text in the upper half of the box, aligned at the area's top.
        {"the upper area of a box",
         "aaaa bbbb",
         {100, 40},
         {0, 20, 100, 20},
         TextHAlignment::Left,
         TextVAlignment::Top,
         10,
         {0, 28, 49.5f, 12}},
        {"aligned at the bottom of its area",
         "aaaa bbbb",
         {100, 40},
         {0, 20, 100, 20},
         TextHAlignment::Right,
         TextVAlignment::Bottom,
         10,
         {50.5f, 20, 49.5f, 12}},
        // An area narrower than the box wraps there: 30 units give two lines of 12 = 24,
        // taller than the 20 of the area, so it shrinks as in a box of 30 x 20.
        {"an area narrower than the box",
         "aaaa bbbb",
         {100, 40},
         {10, 0, 30, 20},
         TextHAlignment::Left,
         TextVAlignment::Top,
         8.25f,
         {10, 0.2f, 18.15f, 19.8f}},
        // Chinese: 6 signs of 10 need 60; a 30-wide box takes 2 lines of 3 (24 high).
        {"wide signs wrap anywhere",
         "公平交易辦公",
         {30, 24},
         {},
         TextHAlignment::Left,
         TextVAlignment::Top,
         10,
         {0, 0, 30, 24}},
        // Nothing fits even at half size: half the size is as small as it gets.
        {"too much text stays at half size",
         "a a a a a a a a a a a a a a a a a a a a",
         {10, 10},
         {},
         TextHAlignment::Left,
         TextVAlignment::Top,
         5,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto label = Label::create(c.text, "Helvetica", 10, c.box, c.h, c.v);
        if (c.area.size.width > 0) label->setTextArea(c.area);
        EXPECT_EQ(label->getContentSize(), c.box) << "the box itself never changes";
        EXPECT_FLOAT_EQ(label->getDrawnFontSize(), c.drawnSize);
        if (c.textRect.size.width == 0) continue;
        const Rect r = label->getTextRect();
        EXPECT_NEAR(r.minX(), c.textRect.minX(), 1e-3);
        EXPECT_NEAR(r.minY(), c.textRect.minY(), 1e-3);
        EXPECT_NEAR(r.size.width, c.textRect.size.width, 1e-3);
        EXPECT_NEAR(r.size.height, c.textRect.size.height, 1e-3);
        expectInside(r, label->getTextArea());
    }
}

TEST_F(LabelFit, ChangingTheTextOrTheAreaFitsAgain) {
    auto label = Label::create("ab", "Helvetica", 10, {30, 20}, TextHAlignment::Left);
    EXPECT_FLOAT_EQ(label->getDrawnFontSize(), 10);
    label->setString("aaaa bbbb");
    EXPECT_FLOAT_EQ(label->getDrawnFontSize(), 8.25f);
    label->setString("ab");
    EXPECT_FLOAT_EQ(label->getDrawnFontSize(), 10);
    label->setTextArea({0, 0, 30, 8});
    EXPECT_LT(label->getDrawnFontSize(), 10);
    label->setTextArea({});
    EXPECT_EQ(label->getTextArea(), Rect(0, 0, 30, 20)) << "an empty area is the whole box";
    // An area reaching out of the box is cut to the box.
    label->setTextArea({-10, 5, 100, 100});
    EXPECT_EQ(label->getTextArea(), Rect(0, 5, 30, 15));
}

TEST_F(LabelFit, ALineWithAWidestWidthShrinksToIt) {
    auto label = Label::create("1234567890", "Helvetica", 10); // 55 wide
    EXPECT_NEAR(label->getContentSize().width, 55, 1e-3);
    label->setMaxWidth(44);
    EXPECT_FLOAT_EQ(label->getDrawnFontSize(), 8);
    // The label is as big as its text.
    EXPECT_NEAR(label->getContentSize().width, 44, 1e-3);
    EXPECT_NEAR(label->getContentSize().height, 9.6, 1e-3);
    label->setString("12");
    EXPECT_FLOAT_EQ(label->getDrawnFontSize(), 10) << "short text keeps its size";
    label->setMaxWidth(0);
    label->setString("1234567890");
    EXPECT_FLOAT_EQ(label->getDrawnFontSize(), 10) << "no widest width: no shrinking";
}

TEST_F(LabelFit, TheMeasurerIsAskedForANarrowerWidthWhenALineOverhangs) {
    // A measurer whose lines overhang the wrap width by 3 units (a closing sign kept on its
    // line): the label breaks narrower so that the block still ends inside the box.
    std::vector<float> asked;
    Label::setTextMeasurer([&](const std::string&, const std::string&, float size, float wrap) {
        asked.push_back(wrap);
        return Size(wrap > 0 ? wrap + 3 : 80, 2 * size);
    });
    auto label = Label::create("text", "Helvetica", 10, {40, 30}, TextHAlignment::Left);
    EXPECT_FLOAT_EQ(label->getDrawnFontSize(), 10);
    EXPECT_LE(label->getTextRect().size.width, 40 + 0.02f);
    EXPECT_LT(label->getWrapWidth(), 40);
    ASSERT_GE(asked.size(), 2u);
    EXPECT_FLOAT_EQ(asked.front(), 40);
}

TEST_F(LabelFit, TheTextKeepsClearOfWhatCoversItsBox) {
    // A box of 100 x 60 with its lower-left corner at (0, 0) of the parent.
    auto parent = Sprite::create();
    auto label = Label::create("aaaa bbbb", "Helvetica", 10, {100, 60}, TextHAlignment::Left);
    label->setPosition(50, 30);
    parent->addChild(label);
    auto cover = [&](Vec2 centre, Size size) {
        auto s = Sprite::create();
        s->setContentSize(size);
        s->setPosition(centre);
        parent->addChild(s);
        return s;
    };
    struct Case {
        const char* name;
        Vec2 centre;
        Size size;
        Rect area;
    } cases[] = {
        {"a button over the lower part", {50, 5}, {40, 30}, {0, 22, 100, 38}},
        {"a name plate over the upper part", {50, 55}, {80, 20}, {0, 0, 100, 43}},
        {"beside the box", {150, 30}, {20, 20}, {0, 0, 100, 60}},
        {"just below it", {50, -20}, {40, 30}, {0, 0, 100, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = cover(c.centre, c.size);
        label->keepTextClearOf({s.get()}, 2);
        EXPECT_EQ(label->getTextArea(), c.area);
        expectInside(label->getTextRect(), label->getTextArea());
        s->removeFromParent();
    }
    // Two covers, one from each side, leave the band between them; a hidden one counts not.
    auto low = cover({50, 5}, {40, 30});
    auto high = cover({50, 55}, {80, 20});
    auto hidden = cover({50, 30}, {100, 60});
    hidden->setVisible(false);
    label->keepTextClearOf({low.get(), high.get(), hidden.get()}, 2);
    EXPECT_EQ(label->getTextArea(), Rect(0, 22, 100, 21));
}

} // namespace
