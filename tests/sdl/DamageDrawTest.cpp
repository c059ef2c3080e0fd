// A frame drawn only where it changed must be the very picture a whole redraw gives.
#include "SdlTestSupport.h"

#include "platform/core/ColorLayer.h"
#include "platform/core/GradientLayer.h"
#include "platform/core/Label.h"
#include "platform/core/Sprite.h"
#include "platform/core/TableView.h"

#include <functional>

using namespace platform;
using namespace sdltest;

namespace {

// quadrants.png with a 6 x 6 patch of another colour: the second picture of a two-picture
// loop that differs from the first in a small part only.
void writePatchedQuadrants(const std::string& dir, const std::string& name, SDL_Rect patch) {
    // The checks here are fatal, which leaves this helper at once, so a picture that can't be
    // loaded is never converted or written.
    SDL_Surface* q = IMG_Load((dir + "/quadrants.png").c_str());
    ASSERT_TRUE(q);
    // The 32-bit format has room for any colour, so the patch gets exactly the mapped value
    // whatever format the PNG was loaded in. The loaded surface is separate from the converted one
    // and is freed on its own.
    SDL_Surface* s = SDL_ConvertSurfaceFormat(q, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(q);
    ASSERT_TRUE(s);
    SDL_FillRect(s, &patch, SDL_MapRGBA(s->format, 250, 0, 250, 255));
    IMG_SavePNG(s, (dir + "/" + name).c_str());
    SDL_FreeSurface(s);
}

// Ten rows of 40 make 400 points of content in the fixture's 100-point table, so there is
// something to scroll. The fill is 38 high and leaves a gap between rows, and the tile is drawn at
// 1.25 times its size so that scaled copies meet the table's edges.
class Rows : public TableViewDataSource {
  public:
    Size cellSizeForTable(TableView*) override { return {100, 40}; }
    unsigned numberOfCellsInTableView(TableView*) override { return 10; }
    TableViewCell* tableCellAtIndex(TableView* table, unsigned idx) override {
        // A reused cell already has its two children, so only a new one is built. The fill must be
        // added first, because the colour below is set on child 0.
        TableViewCell* cell = table->dequeueCell();
        if (!cell) {
            auto fresh = TableViewCell::create();
            auto fill = ColorLayer::create({255, 255, 255, 255}, 100, 38);
            fresh->addChild(fill);
            auto tile = Sprite::create("quadrants.png");
            tile->setPosition(30, 19);
            tile->setScale(1.25f);
            fresh->addChild(tile);
            cell = fresh.get();
            // The table gets a plain pointer, so this list holds a reference that keeps the cell
            // alive after `fresh` goes out of scope.
            m_keep.push_back(fresh);
        }
        // The colour is set on reused cells too, or they would keep that of their former row. The
        // cast wraps at 256: row 6 gives 240, row 7 gives 280 - 256 = 24 and row 9 gives 104, so
        // the ten rows still have ten different reds.
        cell->getChildren()[0]->setColor(Color3B(static_cast<uint8_t>(40 * idx), 200, 90));
        return cell;
    }
    std::vector<RefPtr<TableViewCell>> m_keep;
};

// Counts the pixels that differ and puts the first one, in reading order, into `first`, which is
// left untouched when there is none. Both surfaces must have 32-bit pixels, and `b` must be at
// least as large as `a`, whose size sets the loops.
int differingPixels(SDL_Surface* a, SDL_Surface* b, SDL_Point& first) {
    int n = 0;
    for (int y = 0; y < a->h; ++y) {
        // The pitch is in bytes and may include padding, so rows are stepped as bytes before they
        // are read as pixels.
        const auto* ra =
            reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(a->pixels) + y * a->pitch);
        const auto* rb =
            reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(b->pixels) + y * b->pitch);
        for (int x = 0; x < a->w; ++x)
            if (ra[x] != rb[x] && n++ == 0) first = {x, y};
    }
    return n;
}

// A scene with one of each kind of drawing the tests change: plain, scaled, turned, mirrored and
// tinted pictures, a sheet frame, a label, translucent layers and a table. Many of them overlap,
// so redrawing one means redrawing what is above and below it correctly as well.
class DamageDrawTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before the window is used.
        if (HasFatalFailure()) return;
        // The patches of the two files lie in different places, so going from one to the other
        // changes the picture in both.
        writePatchedQuadrants(m_root.string(), "quadrants-b.png", {40, 20, 6, 6});
        writePatchedQuadrants(m_root.string(), "quadrants-c.png", {4, 4, 6, 6});
        // The sheet has to be loaded before the sprite below can be created from one of its frame
        // names.
        SpriteFrameCache::getInstance().addSpriteFramesWithFile("sheet.plist");
        scene = Scene::create();
        // The top of the picture has no background: what moves there is drawn over black.
        scene->addChild(ColorLayer::create({60, 70, 80, 255}, 320, 400).get(), -10);
        auto band = GradientLayer::create({255, 220, 0, 200}, {0, 80, 255, 60}, 320, 120);
        band->setPosition(0, 180);
        scene->addChild(band);
        plain = add(Sprite::create("quadrants.png"), 100, 100);
        scaled = add(Sprite::create("quadrants.png"), 150, 120);
        scaled->setScale(1.3f);
        turned = add(Sprite::create("white.png"), 220, 300);
        turned->setRotation(30);
        turned->setColor(Color3B(255, 120, 0));
        stored = add(Sprite::createWithSpriteFrameName("turned.png"), 60, 300);
        flipped = add(Sprite::create("quadrants.png"), 260, 120);
        flipped->setFlipX(true);
        flipped->setScale(1.3f); // mirrored and scaled: SDL's scaler, never prepared
        swapping = add(Sprite::create("quadrants.png"), 240, 420);
        lonely = add(Sprite::create("quadrants-c.png"), 60, 200);
        label = Label::create("Score 12", "Helvetica", 16);
        label->setPosition(160, 380);
        scene->addChild(label);
        veil = ColorLayer::create({0, 0, 255, 120}, 120, 80);
        veil->setPosition(60, 70);
        scene->addChild(veil);
        table = TableView::create(&rows, Size(100, 100));
        table->setPosition(200, 20);
        scene->addChild(table);
        table->reloadData();
        Director::getInstance().runWithScene(scene.get());
        // Pictures that are prepared on the second frame that asks for them are made here,
        // so that every frame of the test draws with the same calls as its whole redraw.
        for (int i = 0; i < 3; ++i)
            window->invalidate(), frame();
    }
    // Returns the reference it was given, so the fixture's fields keep their nodes alive even
    // while a test has them out of the scene.
    RefPtr<Sprite> add(RefPtr<Sprite> s, float x, float y) {
        s->setPosition(x, y);
        scene->addChild(s.get());
        return s;
    }
    RefPtr<Scene> scene;
    RefPtr<Sprite> plain, scaled, turned, stored, flipped, swapping, lonely;
    RefPtr<Label> label;
    RefPtr<ColorLayer> veil;
    Rows rows;
    RefPtr<TableView> table;
};

// Each case changes the scene, draws a frame the usual way, then forces a whole redraw of the same
// scene and compares the two pixel by pixel. The changes add up: later cases rely on the
// positions, order and visibility that earlier ones left, so they can't be reordered freely.
TEST_F(DamageDrawTest, EachChangeDrawnWhereItChangedMatchesAWholeRedraw) {
    // Loaded before the cases run, so that a swap only exchanges textures. No sprite shows the
    // patched one yet.
    Texture* second = TextureCache::getInstance().addImage("quadrants-b.png").get();
    Texture* first = TextureCache::getInstance().addImage("quadrants.png").get();
    ASSERT_TRUE(second && first);
    // The busy indicator turns with the clock: its whole redraw a moment later differs.
    enum Drawn { Changes, Whole, WholeMoving };
    // A case that names no `drawn` value expects a partial redraw covering less than half the
    // frame.
    struct Case {
        const char* what;
        std::function<void()> change;
        Drawn drawn = Changes;
    };
    const std::vector<Case> cases = {
        {"picture swapped", [&] { swapping->setTexture(second); }},
        {"picture swapped back", [&] { swapping->setTexture(first); }},
        // The picture shown before is gone by the time the frames are compared.
        {"picture swapped, the old one released",
         [&] {
             // The order matters: taking the new picture gives up the last sprite's use of
             // quadrants-c.png and puts the patched picture in use, so the clean-up drops the
             // first and keeps the second.
             lonely->setTexture(second);
             TextureCache::getInstance().removeUnusedTextures();
             ASSERT_FALSE(TextureCache::getInstance().getTextureForKey("quadrants-c.png"));
         }},
        {"moved a little", [&] { plain->setPosition(104, 101); }},
        {"moved out from under the veil", [&] { plain->setPosition(40, 440); }},
        {"moved back under it", [&] { plain->setPosition(110, 95); }},
        {"moved onto a scaled picture", [&] { plain->setPosition(140, 125); }},
        {"scaled picture moved", [&] { scaled->setPosition(156, 118); }},
        {"turned picture turned further", [&] { turned->setRotation(41); }},
        {"hidden", [&] { turned->setVisible(false); }},
        {"shown again", [&] { turned->setVisible(true); }},
        {"stored-turned frame moved", [&] { stored->setPosition(66, 290); }},
        {"moved across a mirrored scaled picture", [&] { plain->setPosition(250, 128); }},
        {"flipped back", [&] { flipped->setFlipX(false); }},
        {"faded", [&] { plain->setOpacity(90); }},
        {"tinted", [&] { scaled->setColor(Color3B(90, 255, 90)); }},
        {"label text changed", [&] { label->setString("Score 13 of 20"); }},
        {"brought to the front", [&] { scene->reorderChild(plain.get(), 50); }},
        {"veil sent behind the pictures", [&] { scene->reorderChild(veil.get(), -1); }},
        {"sent behind the background", [&] { scene->reorderChild(plain.get(), -20); }, Whole},
        {"back in front of it", [&] { scene->reorderChild(plain.get(), 50); }, Whole},
        {"table scrolled",
         [&] {
             // Scrolls 15 points from the minimum offset, less than a 40-point row, so the table's
             // edges cut through different parts of the rows than before.
             table->setContentOffset({0, table->minContainerOffset().y + 15});
         }},
        {"two changes far apart in the list",
         [&] {
             stored->setPosition(62, 296);
             label->setString("Score 14 of 20");
         }},
        {"one removed and another added elsewhere",
         [&] {
             // The sprite keeps its position but returns at order 40, so it leaves one place in
             // the drawing order and turns up in another. The fixture's reference keeps it alive
             // in between.
             turned->removeFromParent();
             scene->addChild(turned.get(), 40);
         }},
        {"removed", [&] { flipped->removeFromParent(); }},
        {"added", [&] { scene->addChild(flipped.get(), 3); }},
        {"alert shown", [&] { Alerts::getInstance().messageBox("Title", "A message"); }, Whole},
        {"alert answered", [&] { Alerts::getInstance().answer(0); }, Whole},
        {"moved after the alert", [&] { swapping->setPosition(250, 430); }},
        {"busy shown", [&] { Alerts::getInstance().showBusy(); }, WholeMoving},
        {"busy hidden", [&] { Alerts::getInstance().hideBusy(); }, Whole},
        {"nothing", [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        Surface drawn = frame();
        // Read before the next frame, which replaces it with its own damage.
        const auto damage = window->lastDamage();
        EXPECT_EQ(damage.whole, c.drawn != Changes);
        if (c.drawn == Changes) {
            EXPECT_LT(damage.pixels, damage.area / 2);
        }
        // Besides giving the picture to compare with, the whole redraw gives the next case a fresh
        // start, so a wrong pixel is reported only for the change that caused it.
        window->invalidate();
        Surface whole = frame();
        // Without this check a partial redraw could be compared with another partial one, and both
        // could hold the same stale pixels.
        ASSERT_TRUE(window->lastDamage().whole);
        if (c.drawn == WholeMoving) continue;
        SDL_Point at{};
        const int n = differingPixels(drawn.get(), whole.get(), at);
        EXPECT_EQ(n, 0) << "first at " << at.x << "," << at.y;
    }
}

// A picture of w x h pixels whose every pixel differs from its neighbours, with patches of
// another colour.
std::string writePicture(const std::filesystem::path& dir, const std::string& name, int w, int h,
                         const std::vector<SDL_Rect>& patches) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Red grows by 7 per column and green by 3 per row, wrapping at 256, so neighbours
            // differ both ways. The colour depends only on x and y, so two pictures of one size
            // are alike outside their patches.
            auto* row = static_cast<Uint8*>(s->pixels) + y * s->pitch;
            reinterpret_cast<Uint32*>(row)[x] =
                SDL_MapRGBA(s->format, static_cast<Uint8>(x * 7), static_cast<Uint8>(y * 3),
                            static_cast<Uint8>(x + y), 255);
        }
    // No patch pixel matches what it covers: x * 7 wraps to a red of 250 first at x = 182, and the
    // widest picture here is 64. The difference therefore reaches right to the edges of the
    // patches.
    for (const SDL_Rect& p : patches)
        SDL_FillRect(s, &p, SDL_MapRGBA(s->format, 250, 0, 250, 255));
    IMG_SavePNG(s, (dir / name).string().c_str());
    SDL_FreeSurface(s);
    return name;
}

TEST_F(DamageDrawTest, SwappingPicturesRedrawsOnlyWhereTheyDiffer) {
    struct Case {
        const char* what;
        int w, h;
        std::vector<SDL_Rect> patches;
        // One box around all the patches. For those far apart, x runs from 2 to 30 + 4 = 34 and y
        // from 10 to 280 + 4 = 284, which gives {2, 10, 32, 274}.
        SDL_Rect differs; // where the two differ; empty: nowhere
    };
    const std::vector<Case> cases = {
        {"a small patch", 64, 32, {{40, 20, 6, 6}}, {40, 20, 6, 6}},
        {"a patch below the first rows read", 40, 300, {{5, 200, 3, 30}}, {5, 200, 3, 30}},
        {"patches far apart", 40, 300, {{2, 10, 2, 2}, {30, 280, 4, 4}}, {2, 10, 32, 274}},
        {"the last pixel", 50, 130, {{49, 129, 1, 1}}, {49, 129, 1, 1}},
        {"the same pixels", 64, 32, {}, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The number goes up only after the second name is made, so a pair shares it while each
        // case gets new names. The texture cache goes by name and would otherwise hand back the
        // pictures of an earlier case.
        const std::string base =
            writePicture(m_root, "base" + std::to_string(n) + ".png", c.w, c.h, {});
        const std::string other =
            writePicture(m_root, "other" + std::to_string(n++) + ".png", c.w, c.h, c.patches);
        auto sprite = Sprite::create(base);
        sprite->setPosition(200, 200);
        scene->addChild(sprite.get(), 100);
        // Shows the base picture once, so that the swap is the only change in the frames measured
        // below.
        frame();
        // Both ways round, several times: after the first look the difference is known.
        RefPtr<Texture> pictures[2] = {TextureCache::getInstance().addImage(other),
                                       TextureCache::getInstance().addImage(base)};
        // Starts with the other picture, since the base is on screen, so every round is a real
        // swap.
        for (int i = 0; i < 4; ++i) {
            sprite->setTexture(pictures[i % 2].get());
            frame();
            const auto damage = window->lastDamage();
            ASSERT_FALSE(damage.whole);
            // The part that differs and a pixel around it.
            const long long want =
                c.differs.w > 0 ? static_cast<long long>(c.differs.w + 2) * (c.differs.h + 2) : 0;
            EXPECT_EQ(damage.pixels, want) << i;
            EXPECT_EQ(damage.rects, want > 0 ? 1u : 0u) << i;
        }
        sprite->removeFromParent();
        frame();
    }
}

// SDL lands the pixels of a scaled copy differently when a clip rectangle cuts it, so such a
// copy is drawn whole or not at all; copies at their own size may be cut anywhere.
TEST_F(DamageDrawTest, ScaledCopiesAreNeverCutByTheDamage) {
    SDL_Renderer* r = window->video().renderer();
    SDL_Surface* picture = IMG_Load((m_root / "quadrants-b.png").string().c_str());
    ASSERT_TRUE(picture);
    SDL_Texture* texture = SDL_CreateTextureFromSurface(r, picture);
    SDL_FreeSurface(picture);
    ASSERT_TRUE(texture);
    // Linear filtering blends neighbouring pixels, so even a slight shift in how a scaled copy
    // lands shows up in the comparison.
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    const SDL_Color white{255, 255, 255, 255};
    // Records an opaque background, a scaled copy at fractional coordinates and a small copy at
    // its own size. The small one is translucent, so a mistake in what lies beneath it shows
    // through.
    auto record = [&](sdl::DrawList& list, float movedX) {
        list.begin(640, 960);
        list.fill({0, 0, 640, 960}, {20, 30, 40, 255}, SDL_BLENDMODE_NONE);
        list.copy(texture, nullptr, {100.3f, 100.6f, 171.7f, 85.2f}, white, SDL_BLENDMODE_BLEND);
        list.copy(texture, nullptr, {movedX, 130, 64, 32}, {255, 255, 255, 160},
                  SDL_BLENDMODE_BLEND);
    };
    struct Case {
        const char* what;
        float from, to; // the small copy's left edge, before and after
    };
    // The scaled copy spans x from 100.3 to 272 and the small one is 64 wide. It goes from 20-84,
    // clear of it, to 90-154, across its left edge; from 240-304, across its right edge, to
    // 320-384; and from 130-194 to 150-214, inside it.
    const Case cases[] = {
        {"moved onto the scaled copy's left part", 20, 90},
        {"moved off its right part", 240, 320},
        {"moved inside it", 130, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sdl::DrawList before, after;
        record(before, c.from);
        record(after, c.to);
        EXPECT_FALSE(after.ops()[1].exact);
        EXPECT_TRUE(after.ops()[2].exact);
        const auto damage = sdl::DrawList::damage(before, after);
        ASSERT_FALSE(damage.whole);
        // Puts the old picture in the renderer, as the previous frame would have, then draws the
        // new list over it only within the damaged rectangles. The result has to be read back
        // before the whole draw below covers it.
        before.draw(r);
        for (const SDL_Rect& rect : damage.rects)
            after.draw(r, &rect);
        std::string error;
        Surface drawn(sdl::readFrame(r, &error));
        after.draw(r);
        Surface whole(sdl::readFrame(r, &error));
        ASSERT_TRUE(drawn && whole) << error;
        SDL_Point at{};
        EXPECT_EQ(differingPixels(drawn.get(), whole.get(), at), 0)
            << "first at " << at.x << "," << at.y;
    }
    // The recorded lists refer to this texture, so it is destroyed only after the last of them has
    // been drawn.
    SDL_DestroyTexture(texture);
}

TEST_F(DamageDrawTest, WindowEventsAndScreenshotsDrawWhole) {
    struct Case {
        const char* what;
        std::function<void()> before;
    };
    // The two window events leave the scene as it was, so comparing drawings would find nothing to
    // do. The event itself has to cause the whole redraw, because the window's former contents
    // can't be relied on afterwards.
    const std::vector<Case> cases = {
        {"exposed",
         [&] {
             SDL_Event e{};
             e.type = SDL_WINDOWEVENT;
             e.window.event = SDL_WINDOWEVENT_EXPOSED;
             window->handleEvent(e, nullptr, false);
         }},
        {"resized",
         [&] {
             SDL_Event e{};
             e.type = SDL_WINDOWEVENT;
             e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
             window->handleEvent(e, nullptr, false);
         }},
        {"another scene", [&] { Director::getInstance().replaceScene(Scene::create().get()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Brings the window up to date first, so that a whole redraw below can only come from the
        // case.
        frame();
        c.before();
        Director::getInstance().mainLoop(1.0 / 60);
        frame();
        EXPECT_TRUE(window->lastDamage().whole);
        // One whole redraw must use up the request; otherwise each later frame would be drawn
        // whole too.
        frame();
        EXPECT_FALSE(window->lastDamage().whole) << "and the frame after builds on it";
    }
    const std::string shot = (m_root / "shot.png").string();
    std::string error;
    // The last frame drawn above was not whole, so a whole one here comes from the screenshot
    // itself.
    ASSERT_TRUE(window->screenshot(shot, &error)) << error;
    EXPECT_TRUE(window->lastDamage().whole);
}

} // namespace
