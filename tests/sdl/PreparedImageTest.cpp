// Big scaled pictures and translucent rectangles are prepared once on the software renderer
// and copied afterwards: the picture must not change, and what is prepared must not pile up.
#include "SdlTestSupport.h"

#include "platform/core/ColorLayer.h"
#include "platform/core/Sprite.h"

using namespace platform;
using namespace sdltest;

namespace {

// Draws a scene several times and watches both the pixels and the number of prepared copies the
// window's nodes hold. The first frame of a scene comes from draw, and later ones from frame,
// which renders the same scene again. A copy is expected only once the same size is asked for
// repeatedly, and it must go away when nothing draws it any more.
class PreparedImageTest : public WindowTest {
  protected:
    // Largest difference of any channel between two frames, over a grid of points.
    static int difference(SDL_Surface* a, SDL_Surface* b) {
        int worst = 0;
        // Both loops use the size of a, so b must be at least as large. One pixel in 49 is
        // compared.
        for (int y = 0; y < a->h; y += 7)
            for (int x = 0; x < a->w; x += 7) {
                const Rgb p = pixel(a, x, y), q = pixel(b, x, y);
                const int d =
                    std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
                worst = std::max(worst, d);
            }
        return worst;
    }
};

TEST_F(PreparedImageTest, LaterFramesLookLikeTheFirstAndReusePreparedCopies) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> build;
    } cases[] = {
        {"scaled picture",
         [](Scene& s) {
             auto q = Sprite::create("quadrants.png"); // 64 x 32 pixels
             q->setPosition(160, 240);
             q->setScaleX(4.3f);
             q->setScaleY(7.7f);
             s.addChild(q);
         }},
        {"translucent rectangle over a picture",
         [](Scene& s) {
             auto q = Sprite::create("quadrants.png");
             q->setPosition(160, 240);
             q->setScale(5);
             s.addChild(q);
             auto veil = ColorLayer::create({255, 255, 255, 180}, 300, 200);
             veil->setPosition(10, 150);
             s.addChild(veil);
         }},
        {"faded scaled picture",
         [](Scene& s) {
             auto q = Sprite::create("quadrants.png");
             q->setPosition(160, 240);
             q->setScale(4.5f);
             q->setOpacity(100);
             q->setColor({255, 128, 128});
             s.addChild(q);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Director::getInstance().reset();
        auto scene = Scene::create();
        c.build(*scene);
        // The window is shared by the cases, so copies from an earlier one may still be counted;
        // the checks are relative to this number.
        const size_t before = window->nodes().preparedCount();
        Surface first = draw(scene.get());
        ASSERT_TRUE(first);
        EXPECT_EQ(window->nodes().preparedCount(), before) << "prepared before it was asked twice";
        Surface second = frame();
        Surface third = frame();
        EXPECT_GT(window->nodes().preparedCount(), before);
        // The first frame may differ from the later ones by up to 24 of 255 in a channel, but the
        // second and third must agree exactly at the sampled points.
        EXPECT_LE(difference(first.get(), second.get()), 24);
        EXPECT_LE(difference(first.get(), third.get()), 24);
        EXPECT_EQ(difference(second.get(), third.get()), 0);
    }
}

TEST_F(PreparedImageTest, ChangingSizesAreNotPreparedAndUnusedOnesAreDropped) {
    auto scene = Scene::create();
    auto q = Sprite::create("quadrants.png");
    q->setPosition(160, 240);
    scene->addChild(q);
    draw(scene.get());
    // The scale runs from 3.0 to 3.9, and each size is drawn once, so none is asked for twice.
    for (int i = 0; i < 10; ++i) {
        q->setScale(3.0f + 0.1f * i); // a zoom: a new size every frame
        frame();
    }
    EXPECT_EQ(window->nodes().preparedCount(), 0u);
    // Two frames at one size are needed: the first only asks for it, the second meets it again and
    // leaves exactly one copy.
    q->setScale(6);
    frame();
    frame();
    EXPECT_EQ(window->nodes().preparedCount(), 1u);
    // A hidden sprite is no longer drawn, so its copy goes unused; 40 frames is the longest it may
    // stay.
    q->setVisible(false);
    for (int i = 0; i < 40; ++i)
        frame();
    EXPECT_EQ(window->nodes().preparedCount(), 0u) << "an unused prepared copy stayed";
}

} // namespace
