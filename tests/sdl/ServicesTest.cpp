/*
 * Checks the SDL backend's services: the design size computed from a frame, text layout and its
 * cache, the lifetime of textures against their store, and audio with and without a usable driver.
 * The text tests share the hidden window that WindowTest opens. The texture and audio tests build
 * their own objects instead, so they set the SDL driver variables themselves before creating
 * anything.
 */
#include "SdlTestSupport.h"

#include "platform/backends/sdl/SdlAudio.h"
#include "platform/backends/sdl/SdlText.h"
#include "platform/backends/sdl/SdlVideo.h"
#include "platform/services/Audio.h"

using namespace platform;
using namespace platform::sdl;
using namespace sdltest;

namespace {

// A frame in pixels with the design height expected for it in units; the width is 320 in every
// case.
struct FrameCase {
    int w, h;
    float designHeight;
};

// The window's own figure is the game's rule (never shorter than the 480-unit layout).
TEST(DesignSize, FollowsTheFrameAspectRatioFrom2x3To9x16) {
    // Height is 320 * h / w held between 480 and 568.8889 (320 * 16 / 9). So 768 x 1024 would give
    // 426.7 and is raised to 480, 1080 x 2340 would give 693.3 and is cut to 568.8889, and an
    // empty frame falls back to 480.
    const FrameCase cases[] = {{640, 960, 480},        {768, 1024, 480}, {1080, 2340, 568.8889f},
                               {720, 1280, 568.8889f}, {320, 480, 480},  {0, 0, 480}};
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const Size d = designSizeForFrame(c.w, c.h);
        EXPECT_FLOAT_EQ(d.width, 320);
        EXPECT_NEAR(d.height, c.designHeight, 0.001);
    }
}

class TextLayoutTest : public WindowTest {
  protected:
    // The wrap width is in pixels; 0 leaves only the line breaks already in the text.
    std::vector<std::string> lines(const std::string& text, int wrapPx) {
        return window->text().layout(text, "Helvetica", 28, wrapPx);
    }
    // Measures by rendering without wrapping. The block stays with the renderer, so it is not
    // freed here, and a missing block counts as width 0.
    int width(const std::string& s) {
        const TextRenderer::Block* b =
            window->text().render(s, "Helvetica", 28, 0, TextAlign::Left);
        return b ? b->width : 0;
    }
};

TEST_F(TextLayoutTest, WrapsAtSpacesAndBetweenChineseCharacters) {
    const int wrap = 200;
    struct Case {
        const char* name;
        std::string text;
        // A lower bound, because the exact breaks depend on the font's metrics.
        size_t minLines;
    } cases[] = {
        {"english", "Please download the application and register as a member", 3},
        {"chinese", "請下載「DRUX」應用程式，登記成為會員獲取積分。", 2},
        {"mixed", "積分 Points 積分 Points 積分 Points 積分 Points", 2},
        {"overlong word", "Supercalifragilisticexpialidocious-and-more", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ls = lines(c.text, wrap);
        EXPECT_GE(ls.size(), c.minLines);
        std::string joined;
        for (const std::string& l : ls) {
            // Closing signs may overhang by a character; nothing else may.
            EXPECT_LE(width(l), wrap + 30) << l;
            EXPECT_FALSE(l.empty());
            EXPECT_NE(l.front(), ' ');
            EXPECT_NE(l.back(), ' ');
            joined += l;
        }
        // Nothing is lost but the spaces at the breaks.
        std::string squeezed;
        // Dropping spaces byte by byte cannot damage the Chinese text, as no byte of a multi-byte
        // UTF-8 character equals a space. Both sides are squeezed because spaces inside a line
        // survive in the joined text.
        for (char ch : c.text)
            if (ch != ' ') squeezed += ch;
        std::string joinedSqueezed;
        for (char ch : joined)
            if (ch != ' ') joinedSqueezed += ch;
        EXPECT_EQ(joinedSqueezed, squeezed);
    }
}

TEST_F(TextLayoutTest, KeepsLineBreaksAndClosingSigns) {
    // Two breaks in a row must keep the empty line between them, while empty text gives no line at
    // all.
    EXPECT_EQ(lines("one\ntwo\n\nthree", 0), (std::vector<std::string>{"one", "two", "", "three"}));
    EXPECT_TRUE(lines("", 100).empty());
    // A full stop never starts a line.
    for (const std::string& l :
         lines("成為會員獲取積分。成為會員獲取積分。成為會員獲取積分。", 120))
        EXPECT_NE(l.rfind("。", 0), 0u) << l;
}

TEST_F(TextLayoutTest, MalformedTextStillLaysOut) {
    // Three kinds of bad UTF-8: a three-byte character cut after two bytes, the bytes FF and FE
    // that UTF-8 never uses, and a lead byte with nothing after it at the end.
    const std::string broken = std::string("ab\xE4\xBD") + "\xFF\xFE cd " + std::string(1, '\xC3');
    const auto ls = lines(broken, 60);
    EXPECT_FALSE(ls.empty());
    EXPECT_NE(window->text().render(broken, "Helvetica", 28, 60, TextAlign::Center), nullptr);
}

TEST_F(TextLayoutTest, RenderedTextIsCachedAndBounded) {
    TextRenderer& t = window->text();
    const TextRenderer::Block* a = t.render("Hello", "Helvetica", 28, 0, TextAlign::Left);
    const TextRenderer::Block* b = t.render("Hello", "Arial", 28, 0, TextAlign::Left);
    EXPECT_EQ(a, b); // every font name is the same CJK font
    // Every string is new, so without eviction the cache would end with at least 700 entries.
    // Ending a frame after each one makes the earlier strings count as unused.
    for (int i = 0; i < 700; ++i) {
        t.render("score " + std::to_string(i), "Helvetica", 28, 0, TextAlign::Left);
        t.endFrame();
    }
    EXPECT_LE(t.cachedCount(), 513u);
}

TEST(TextureStoreTest, TexturesOutlivingTheRendererAreSafe) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const std::string dir = (std::filesystem::temp_directory_path() / "pb-sdl-store").string();
    writeFixtureImages(dir);
    // Both textures are declared outside the block so that they outlive the store and the
    // renderer.
    auto texture = makeRef<Texture>("white.png", dir + "/white.png", 32, 32);
    // No such file is written, so loading it has to fail.
    auto broken = makeRef<Texture>("gone.png", dir + "/gone.png", 32, 32);
    {
        VideoOptions vo;
        vo.hidden = true;
        vo.forceSoftware = true;
        std::string error;
        auto video = SdlVideo::create(vo, &error);
        ASSERT_TRUE(video) << error;
        // Declared after the video object and therefore destroyed before it, while the renderer
        // still exists.
        TextureStore store(video->renderer());
        EXPECT_NE(store.get(*texture), nullptr);
        EXPECT_EQ(store.get(*texture), store.get(*texture));
        EXPECT_EQ(store.get(*broken), nullptr);
        EXPECT_EQ(store.get(*broken), nullptr); // tried once, not on every frame
        EXPECT_EQ(store.liveCount(), 1u);
        // The store and renderer go first here, as when the window closes before the caches.
    }
    EXPECT_NE(texture->backendData, nullptr);
    texture.reset(); // frees the slot only; under ASan a double free would show
    broken.reset();
    std::filesystem::remove_all(dir);
}

TEST(MixerAudioTest, PlaysOrStaysSilentButNeverFails) {
    struct Case {
        const char* driver;
    } cases[] = {{"dummy"}, {"no-such-driver"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        // Must come before the mixer is constructed, which is when the driver matters.
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        {
            auto mixer = std::make_unique<MixerAudio>();
            // Only the unknown driver has a certain outcome; the dummy one may or may not open, so
            // the count below is checked only if it did.
            if (std::string(c.driver) == "no-such-driver") {
                EXPECT_FALSE(mixer->isAudible());
            }
            mixer->preloadMusic("/nonexistent/music.mp3");
            mixer->playMusic("/nonexistent/music.mp3", true);
            mixer->pauseMusic();
            mixer->resumeMusic();
            // Volumes above 1 and below 0 must be tolerated.
            mixer->setMusicVolume(2.0f);
            mixer->setMusicVolume(-1.0f);
            mixer->setEffectsVolume(0.5f);
            mixer->playEffect("/nonexistent/click.mp3");
            mixer->playEffect("/nonexistent/click.mp3");
            mixer->stopMusic();
            if (mixer->isAudible()) {
                // Four requests for the two missing files count as 2: each file is counted once,
                // however often it is asked for.
                EXPECT_EQ(mixer->undecodableCount(), 2u);
            }
            // Through the engine's audio state as the game uses it.
            Audio::getInstance().setBackend(std::move(mixer));
            Audio::getInstance().playEffect("missing-effect.mp3");
            // Detaches the mixer so that the shared Audio object does not carry it into the next
            // case.
            Audio::getInstance().setBackend(nullptr);
        }
        // WindowTest keeps an audio driver that is already set, so the bogus name would otherwise
        // leak into later tests.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
}

} // namespace
