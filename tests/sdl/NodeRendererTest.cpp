/*
 * Builds small scenes, draws them through the window and reads pixels back, so that placing,
 * turning, colour, order and clipping are judged by what is on screen. The table-driven tests
 * reset the Director for each case, build a scene, draw it and compare a few points with the
 * expected colours. draw() puts a scene up and returns its picture, while frame() draws again
 * whatever the Director is running. Points given to at() are design units with y up, 320 x 480.
 * Those given to pixel() are frame pixels with row 0 at the top, 640 x 960.
 */
#include "SdlTestSupport.h"

#include "platform/core/ColorLayer.h"
#include "platform/core/GradientLayer.h"
#include "platform/core/Label.h"
#include "platform/core/Menu.h"
#include "platform/core/MenuItemSprite.h"
#include "platform/core/ProgressBar.h"
#include "platform/core/Sprite.h"
#include "platform/core/TableView.h"

#include <functional>

using namespace platform;
using namespace sdltest;

namespace {

using DrawingTest = WindowTest;

// Makes a sprite from a file of its own or, with frame set, from a frame of the sheet. The sheet
// is loaded on each such call, so a case does not rely on an earlier one having loaded it. A
// failed load is reported but does not stop here; the caller checks the sprite.
RefPtr<Sprite> makeSprite(const std::string& name, bool frame = false) {
    if (frame) {
        EXPECT_TRUE(SpriteFrameCache::getInstance().addSpriteFramesWithFile("sheet.plist"));
        return Sprite::createWithSpriteFrameName(name);
    }
    return Sprite::create(name);
}

// The four quadrants of the 32 x 16-unit test image centred at (160, 240), as seen on screen:
// upper-left, upper-right, lower-left, lower-right.
struct OrientationCase {
    const char* name;
    bool frame;
    const char* image;
    // Runs after the sprite is placed and before it joins the scene, and makes the one change the
    // case is about.
    std::function<void(Sprite&)> setup;
    Rgb ul, ur, ll, lr;
    // The image reaches 16 units sideways and 8 up and down, so 8 and 4 hit the middle of each
    // quadrant. A quarter turn swaps the two, hence 4 and 8 in those cases, and at three times the
    // size 20 and 10 are still well inside.
    float dx = 8, dy = 4; // sample offsets from the centre
};

// The same picture comes as a file, as a sheet frame and as a frame stored turned, and the three
// must look alike under the same change. A quarter turn clockwise moves the lower-left blue to the
// upper left and the upper-left red to the upper right, which gives blue, red, white, green in the
// order of the fields.
TEST_F(DrawingTest, SpritesShowTheirImageTheRightWayRound) {
    const OrientationCase cases[] = {
        {"plain file", false, "quadrants.png", [](Sprite&) {}, kRed, kGreen, kBlue, kWhite},
        {"sheet frame", true, "plain.png", [](Sprite&) {}, kRed, kGreen, kBlue, kWhite},
        {"frame stored turned", true, "turned.png", [](Sprite&) {}, kRed, kGreen, kBlue, kWhite},
        {"half turn", false, "quadrants.png", [](Sprite& s) { s.setRotation(180); }, kWhite, kBlue,
         kGreen, kRed},
        {"turned frame, half turn", true, "turned.png", [](Sprite& s) { s.setRotation(180); },
         kWhite, kBlue, kGreen, kRed},
        {"flip x", false, "quadrants.png", [](Sprite& s) { s.setFlipX(true); }, kGreen, kRed,
         kWhite, kBlue},
        {"flip y", false, "quadrants.png", [](Sprite& s) { s.setFlipY(true); }, kBlue, kWhite, kRed,
         kGreen},
        {"turned frame, flip x", true, "turned.png", [](Sprite& s) { s.setFlipX(true); }, kGreen,
         kRed, kWhite, kBlue},
        {"negative scale x", false, "quadrants.png", [](Sprite& s) { s.setScaleX(-1); }, kGreen,
         kRed, kWhite, kBlue},
        // A quarter clockwise: the left edge becomes the top.
        {"quarter turn", false, "quadrants.png", [](Sprite& s) { s.setRotation(90); }, kBlue, kRed,
         kWhite, kGreen, 4, 8},
        {"turned frame, quarter turn", true, "turned.png", [](Sprite& s) { s.setRotation(90); },
         kBlue, kRed, kWhite, kGreen, 4, 8},
        {"three quarters", false, "quadrants.png", [](Sprite& s) { s.setRotation(270); }, kGreen,
         kWhite, kRed, kBlue, 4, 8},
        {"turned frame, flip y", true, "turned.png", [](Sprite& s) { s.setFlipY(true); }, kBlue,
         kWhite, kRed, kGreen},
        {"scaled up", false, "quadrants.png", [](Sprite& s) { s.setScale(3); }, kRed, kGreen, kBlue,
         kWhite, 20, 10},
    };
    for (const OrientationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's running scene and other Director state before the next one is
        // built.
        Director::getInstance().reset();
        auto scene = Scene::create();
        auto sprite = makeSprite(c.image, c.frame);
        ASSERT_TRUE(sprite);
        sprite->setPosition(160, 240);
        c.setup(*sprite);
        scene->addChild(sprite);
        Surface s = draw(scene.get());
        ASSERT_TRUE(s);
        // Design units have y up, so the upper quadrants are at 240 + dy.
        EXPECT_TRUE(at(s.get(), 160 - c.dx, 240 + c.dy).near(c.ul))
            << at(s.get(), 160 - c.dx, 240 + c.dy);
        EXPECT_TRUE(at(s.get(), 160 + c.dx, 240 + c.dy).near(c.ur))
            << at(s.get(), 160 + c.dx, 240 + c.dy);
        EXPECT_TRUE(at(s.get(), 160 - c.dx, 240 - c.dy).near(c.ll))
            << at(s.get(), 160 - c.dx, 240 - c.dy);
        EXPECT_TRUE(at(s.get(), 160 + c.dx, 240 - c.dy).near(c.lr))
            << at(s.get(), 160 + c.dx, 240 - c.dy);
        // This point is outside the sprite in each case, even the enlarged one, which spans 112 to
        // 208 across and 216 to 264 up.
        EXPECT_TRUE(at(s.get(), 100, 100).near(kBlack));
    }
}

TEST_F(DrawingTest, AnchorAndParentTransformPlaceTheImage) {
    auto scene = Scene::create();
    auto parent = Node::create();
    parent->setPosition(100, 100);
    parent->setScale(2);
    scene->addChild(parent);
    auto sprite = Sprite::create("white.png"); // 16 x 16 units
    // Anchored by its corner, the sprite starts at 100 + 2 * 10 = 120 on both axes, and its 16
    // units become 32. With the default anchor it would be centred on that point instead.
    sprite->setAnchorPoint({0, 0});
    sprite->setPosition(10, 10);
    parent->addChild(sprite);
    Surface s = draw(scene.get());
    // Covers (120..152, 120..152) in the window.
    EXPECT_TRUE(at(s.get(), 122, 122).near(kWhite));
    EXPECT_TRUE(at(s.get(), 150, 150).near(kWhite));
    // Two units outside the left and right edges, so a wrong scale or offset shows here even if
    // the points inside are still covered.
    EXPECT_TRUE(at(s.get(), 118, 130).near(kBlack));
    EXPECT_TRUE(at(s.get(), 154, 130).near(kBlack));
}

// One way of building a scene and the colour it must give at the centre of the window, where the
// builders put their pictures.
struct LookCase {
    const char* name;
    std::function<void(Scene&)> build;
    Rgb expected; // at the window centre
    // The largest difference from the expected colour that still passes, which leaves room for
    // rounding in the blending.
    int tolerance = 12;
};

TEST_F(DrawingTest, OpacityColourBlendingAndOrderAreApplied) {
    // Adds a white square centred on the sampled point and returns it, so that a case can go on to
    // colour, fade or hide it. White takes a tint unchanged, so the tint itself is the colour to
    // expect.
    auto white = [](Node& parent, int z = 0) {
        auto s = Sprite::create("white.png");
        s->setPosition(160, 240);
        parent.addChild(s, z);
        return s;
    };
    const LookCase cases[] = {
        {"opaque", [&](Scene& sc) { white(sc); }, kWhite},
        {"half opacity", [&](Scene& sc) { white(sc)->setOpacity(128); }, {128, 128, 128}},
        {"tinted",
         [&](Scene& sc) {
             white(sc)->setColor({255, 0, 0});
         },
         kRed},
        {"invisible", [&](Scene& sc) { white(sc)->setVisible(false); }, kBlack},
        {"normal blending covers",
         [&](Scene& sc) {
             // Both squares have the same z and the same place, so the one added later is drawn
             // last and covers the first.
             white(sc)->setColor({0, 0, 255});
             white(sc)->setColor({255, 0, 0});
         },
         kRed},
        {"additive blending adds",
         [&](Scene& sc) {
             white(sc)->setColor({0, 0, 255});
             auto top = white(sc);
             top->setColor({255, 0, 0});
             // The top square's red is added to the blue beneath instead of replacing it: (255, 0,
             // 0) + (0, 0, 255) = (255, 0, 255).
             top->setBlendAdditive(true);
         },
         {255, 0, 255}},
        {"negative z draws under the parent",
         [&](Scene& sc) {
             auto parent = white(sc);
             auto child = Sprite::create("white.png");
             child->setColor({255, 0, 0});
             // Anchored by its corner and left at its default position, the child lies over the
             // parent's centre, so z alone decides which colour is seen there.
             child->setAnchorPoint({0, 0});
             parent->addChild(child, -1);
         },
         kWhite},
        {"positive z draws over the parent",
         [&](Scene& sc) {
             auto parent = white(sc);
             auto child = Sprite::create("white.png");
             child->setColor({255, 0, 0});
             child->setAnchorPoint({0, 0});
             // The same pair as in the case before, with only the sign of z changed.
             parent->addChild(child, 1);
         },
         kRed},
        {"invisible parent hides children",
         [&](Scene& sc) {
             // The node has no picture of its own; black at the centre shows that hiding it hides
             // what is below it.
             auto n = Node::create();
             sc.addChild(n);
             white(*n);
             n->setVisible(false);
         },
         kBlack},
        {"a faded menu fades its items",
         [&](Scene& sc) {
             auto image = Sprite::create("white.png");
             auto item = MenuItemSprite::create(image.get(), nullptr);
             auto menu = Menu::create({item.get()});
             // With the menu at the origin, the item's position is also its position on screen.
             menu->setPosition(0, 0);
             item->setPosition(160, 240);
             sc.addChild(menu);
             menu->setOpacity(0);
         },
         kBlack},
        {"a plain node keeps its children's look",
         [&](Scene& sc) {
             auto n = Node::create();
             sc.addChild(n);
             white(*n);
             // Unlike the menu above, a plain node does not hand its opacity down: at 0 the child
             // is still fully white.
             n->setOpacity(0);
         },
         kWhite},
        {"colour layer",
         [&](Scene& sc) {
             sc.addChild(ColorLayer::create({0, 0, 255, 255}));
         },
         kBlue},
        {"half-transparent colour layer",
         [&](Scene& sc) {
             // White at 128 of 255 over the black background gives 128 in each channel.
             sc.addChild(ColorLayer::create({255, 255, 255, 128}));
         },
         {128, 128, 128}},
    };
    for (const LookCase& c : cases) {
        SCOPED_TRACE(c.name);
        Director::getInstance().reset();
        auto scene = Scene::create();
        c.build(*scene);
        Surface s = draw(scene.get());
        ASSERT_TRUE(s);
        // The colour found is printed on a mismatch, as the expected one alone would not tell a
        // missing picture from a badly blended one.
        EXPECT_TRUE(at(s.get(), 160, 240).near(c.expected, c.tolerance)) << at(s.get(), 160, 240);
    }
}

TEST_F(DrawingTest, GradientRunsFromTopColourToBottomColour) {
    auto scene = Scene::create();
    scene->addChild(GradientLayer::create({255, 0, 0, 255}, {0, 0, 255, 255}));
    Surface s = draw(scene.get());
    // One unit inside the top and bottom edges, where the gradient is still almost the pure end
    // colour. Half-way, red and blue are each about 128.
    const Rgb top = at(s.get(), 160, 479), mid = at(s.get(), 160, 240),
              bottom = at(s.get(), 160, 1);
    EXPECT_TRUE(top.near(kRed, 8)) << top;
    EXPECT_TRUE(bottom.near(kBlue, 8)) << bottom;
    EXPECT_TRUE(mid.near({128, 0, 128}, 12)) << mid;
}

// The battle's pause veil: a translucent gradient twice the screen's height, reaching below
// it. Only its part on screen is drawn, blended as the triangle path would blend it, and once
// baked it is a plain copy.
TEST_F(DrawingTest, TallTranslucentGradientBlendsOverTheSceneAndIsBakedOnce) {
    // An opaque black ground makes the sum simple: white at alpha a over black is the grey a, so
    // the veil's alpha can be read straight from the pixels.
    auto scene = Scene::create();
    scene->addChild(ColorLayer::create(Color4B(0, 0, 0, 255), 320, 480));
    auto veil = GradientLayer::create({255, 255, 255, 100}, {255, 255, 255, 255}, 320, 960);
    // The veil reaches from y = -50 to 910, so it sticks out past both the top and the bottom of
    // the screen.
    veil->setPosition(0, -50);
    scene->addChild(veil.get());
    // Cleared before drawing, so that the copies counted below come from this scene.
    window->nodes().resetStats();
    Surface s = draw(scene.get());
    // Pixel rows of the whole veil: from 2 * (480 - 910) to 2 * (480 + 50), 1920 high.
    auto expected = [](int row) {
        // Half a row is added to take the colour at the middle of the pixel, and 860 is the number
        // of veil rows above the screen. Row 0 gives (0.5 + 860) / 1920 = 0.448 and a grey of 169;
        // row 959 gives 0.948 and 247.
        const float f = (row + 0.5f + 860) / 1920;
        const int v = static_cast<int>(std::lround(100 + 155 * f));
        return Rgb{v, v, v};
    };
    for (int row : {0, 480, 959}) {
        const Rgb got = pixel(s.get(), 320, row);
        EXPECT_TRUE(got.near(expected(row), 4)) << "row " << row << ": " << got;
    }
    // The colours would be the same whichever way the veil was drawn; this count shows that the
    // prepared image was used.
    EXPECT_GE(window->nodes().stats().preparedCopies, 1u);
    // Taken after the first frame, when the image exists. A second frame of the unchanged scene
    // must leave the number as it is.
    const size_t held = window->nodes().preparedCount();
    frame();
    EXPECT_EQ(window->nodes().preparedCount(), held) << "the same image, not a new one";
}

// A bar's settings and which of its sides should be lit. Only the two sides along the axis it
// grows on are checked, so the other pair of flags has no effect in that case.
struct BarCase {
    const char* name;
    // The midpoint is the end the bar grows from, 0 for left or bottom and 1 for right. The rate
    // picks the axis: {1, 0} grows sideways, {0, 1} upwards.
    Vec2 midpoint, rate;
    float percent, rotation;
    bool leftLit, rightLit, bottomLit, topLit;
};

TEST_F(DrawingTest, ProgressBarShowsThePartItsPercentageUncovers) {
    const BarCase cases[] = {
        {"full", {0, 0}, {1, 0}, 100, 0, true, true, true, true},
        {"half from the left", {0, 0}, {1, 0}, 50, 0, true, false, true, true},
        {"half from the left, turned over", {0, 0}, {1, 0}, 50, 180, false, true, true, true},
        {"half from the right", {1, 0}, {1, 0}, 50, 0, false, true, true, true},
        {"half from the bottom", {0, 0}, {0, 1}, 50, 0, true, true, true, false},
        {"empty", {0, 0}, {1, 0}, 0, 0, false, false, false, false},
    };
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.name);
        Director::getInstance().reset();
        auto scene = Scene::create();
        // The square covers 152 to 168 across. At 50 percent from the left it is lit up to 160, so
        // the sample at 154 is white and the one at 166 black. Turned by 180 degrees, the lit half
        // is on the right.
        auto bar = ProgressBar::create(Sprite::create("white.png").get()); // 16 x 16
        bar->setMidpoint(c.midpoint);
        bar->setBarChangeRate(c.rate);
        bar->setPercentage(c.percent);
        bar->setRotation(c.rotation);
        bar->setPosition(160, 240);
        scene->addChild(bar);
        Surface s = draw(scene.get());
        auto lit = [&](float x, float y) { return at(s.get(), x, y).near(kWhite); };
        // A rate with a sideways part is judged left against right, the others bottom against top.
        if (c.rate.x > 0) {
            EXPECT_EQ(lit(154, 240), c.leftLit);
            EXPECT_EQ(lit(166, 240), c.rightLit);
        } else {
            EXPECT_EQ(lit(160, 234), c.bottomLit);
            EXPECT_EQ(lit(160, 246), c.topLit);
        }
    }
}

// Bounds of the lit pixels in frame pixels; w = 0 when nothing is lit.
SDL_Rect litBounds(SDL_Surface* s) {
    // The bounds start inside out, so the first lit pixel sets all four, and x1 still at -1
    // afterwards means that none was found.
    int x0 = s->w, y0 = s->h, x1 = -1, y1 = -1;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            if (!pixel(s, x, y).near(kBlack, 40)) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    // Both ends are lit pixels and count, hence the + 1: pixels 10 to 12 are 3 wide.
    return x1 < 0 ? SDL_Rect{0, 0, 0, 0} : SDL_Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

TEST_F(DrawingTest, LabelsMeasureAsDrawnAndStayInTheirBox) {
    auto scene = Scene::create();
    auto line = Label::create("Score 1234", "Helvetica-Bold", 20);
    ASSERT_TRUE(line);
    line->setPosition(160, 400);
    scene->addChild(line);
    // The measurer is the window's: the label is as wide as the text drawn.
    const Size measured = line->getContentSize();
    EXPECT_GT(measured.width, 40);
    EXPECT_LT(measured.width, 160);

    // The box has a height as well as a width and sits at x 110 to 210, y 60 to 210, clear of the
    // single line at y = 400.
    auto boxed =
        Label::create("請下載「DRUX」應用程式，登記成為會員獲取積分。 Please download the app.",
                      "Helvetica", 14, Size(100, 150), TextHAlignment::Left);
    boxed->setAnchorPoint({0, 0});
    boxed->setPosition(110, 60);
    scene->addChild(boxed);
    Surface s = draw(scene.get());

    SDL_Rect top{0, 0, 640, 2 * 200}; // window y > 280: the one-line label
    // litBounds looks at a whole surface, so each label's part of the frame is copied to a surface
    // of its own. Otherwise the bounds would span both labels.
    SDL_Surface* cut =
        SDL_CreateRGBSurfaceWithFormat(0, top.w, top.h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_BlitSurface(s.get(), &top, cut, nullptr);
    const SDL_Rect lineBox = litBounds(cut);
    // Freed before the assertion, which leaves the test at once when it fails and would leak the
    // surface.
    SDL_FreeSurface(cut);
    ASSERT_GT(lineBox.w, 0);
    // Two pixels a unit. The measured width includes the space around the signs and the bounds
    // only their ink, so the two may differ by up to a quarter.
    EXPECT_NEAR(lineBox.w, measured.width * 2, 0.25 * measured.width * 2);
    EXPECT_NEAR(lineBox.x + lineBox.w / 2.0, 320, 8); // centred on its position

    SDL_Rect bottom{0, 2 * 200, 640, 2 * 280};
    cut = SDL_CreateRGBSurfaceWithFormat(0, bottom.w, bottom.h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_BlitSurface(s.get(), &bottom, cut, nullptr);
    const SDL_Rect boxText = litBounds(cut);
    SDL_FreeSurface(cut);
    ASSERT_GT(boxText.w, 0);
    // Wrapped inside the 100-unit box from its left edge, over several lines.
    EXPECT_GE(boxText.x, 220 - 2);
    // The box's edges in pixels are 2 * 110 = 220 and 2 * 210 = 420, with two pixels allowed for
    // soft edges.
    EXPECT_LE(boxText.x + boxText.w, 420 + 2);
    // The font size of 14 is 28 pixels, so text taller than three times that cannot be on one
    // line.
    EXPECT_GT(boxText.h, 3 * 28);
}

// Supplies ten white rows of 40 units, 400 in all, which is far more than the view of 100 can
// show.
class Rows : public TableViewDataSource {
  public:
    Size cellSizeForTable(TableView*) override { return {100, 40}; }
    unsigned numberOfCellsInTableView(TableView*) override { return 10; }
    TableViewCell* tableCellAtIndex(TableView* table, unsigned) override {
        // A cell the table no longer needs is used again as it is, since the rows all look alike.
        // A new one is made only when there is none to reuse.
        TableViewCell* cell = table->dequeueCell();
        if (!cell) {
            auto fresh = TableViewCell::create();
            // Two units shorter than the row, which leaves a dark gap between rows. Sampled points
            // must avoid it.
            auto fill = ColorLayer::create({255, 255, 255, 255}, 100, 38);
            fresh->addChild(fill);
            cell = fresh.get();
            // The table is handed a plain pointer, so this reference keeps the new cell alive once
            // fresh goes out of scope.
            m_keep.push_back(fresh);
        }
        return cell;
    }
    std::vector<RefPtr<TableViewCell>> m_keep;
};

TEST_F(DrawingTest, TableViewDrawsOnlyInsideItsView) {
    Rows rows;
    auto scene = Scene::create();
    auto table = TableView::create(&rows, Size(100, 100));
    table->setPosition(50, 50);
    scene->addChild(table);
    // The rows are asked for here, so it has to come before the drawing.
    table->reloadData();
    Surface s = draw(scene.get());
    // The view spans 50 to 150 on both axes, so 140 is inside it and 160 and 40 are each ten units
    // outside.
    EXPECT_TRUE(at(s.get(), 100, 140).near(kWhite)); // a row inside the view
    EXPECT_TRUE(at(s.get(), 100, 160).near(kBlack)); // above the view: clipped
    EXPECT_TRUE(at(s.get(), 100, 40).near(kBlack));  // below it
    table->setClippingToBounds(false);
    // The rows are 300 units longer than the view. At this end of the scrolling range some of them
    // lie below it, where only clipping kept them from showing.
    table->setContentOffset(table->minContainerOffset());
    s = frame();
    EXPECT_FALSE(at(s.get(), 100, 40).near(kBlack)); // rows below show without clipping
}

TEST_F(DrawingTest, SlideInShowsBothScenesDuringTheTransition) {
    auto first = Scene::create();
    first->addChild(ColorLayer::create({255, 0, 0, 255}));
    Director& d = Director::getInstance();
    // The first scene has to be running already, or there would be nothing for the second to slide
    // over.
    d.runWithScene(first);
    auto second = Scene::create();
    second->addChild(ColorLayer::create({0, 0, 255, 255}));
    d.replaceScene(second, SceneTransition::slideInFromBottom(0.2));
    // Seven steps of a sixtieth are about 0.12 of the 0.2 seconds, so the slide is well under way
    // but not over.
    for (int i = 0; i < 7; ++i)
        d.mainLoop(1.0 / 60);
    // Asserted first: if the slide had already ended, the colours below would be checked against
    // the wrong moment.
    ASSERT_TRUE(d.isInTransition());
    Surface s = frame();
    EXPECT_TRUE(at(s.get(), 160, 20).near(kBlue)); // the new scene rising from the bottom
    EXPECT_TRUE(at(s.get(), 160, 470).near(kRed)); // the old one still above it
    // Together with the seven before, these steps come to 0.45 seconds, well past the end of the
    // slide.
    for (int i = 0; i < 20; ++i)
        d.mainLoop(1.0 / 60);
    s = frame();
    EXPECT_TRUE(at(s.get(), 160, 470).near(kBlue));
}

TEST_F(DrawingTest, MissingImageDrawsNothingAndDoesNotFail) {
    auto scene = Scene::create();
    // The texture is given its size of 32 x 32 outright and a path with no image behind it, so a
    // sprite can be made from it although there is nothing to decode.
    auto tex = makeRef<Texture>("gone.png", (m_root / "gone.png").string(), 32, 32);
    auto sprite = Sprite::createWithTexture(tex.get());
    ASSERT_TRUE(sprite);
    sprite->setPosition(160, 240);
    scene->addChild(sprite);
    Surface s = draw(scene.get());
    EXPECT_TRUE(at(s.get(), 160, 240).near(kBlack));
    // Black alone could also mean that the sprite was never reached. The count shows that it was,
    // and that its texture was found missing.
    EXPECT_EQ(window->nodes().stats().missingTextures, 1u);
}

} // namespace
