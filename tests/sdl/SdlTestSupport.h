/*
 * Gives the window tests their common ground: pixel helpers, generated image fixtures and a gtest
 * fixture that opens a hidden window on the software renderer. Control runs from SetUp, which
 * writes the images to a temporary directory, makes that the resource root and opens the window,
 * to draw() or frame(), which render once and hand back a surface for at() or pixel() to sample.
 * The fixture works on process-wide singletons (director, alerts, texture and sprite frame
 * caches), so TearDown empties them before the next test.
 */
#pragma once

#include "platform/backends/sdl/SdlScreenshot.h"
#include "platform/backends/sdl/SdlWindowBackend.h"
#include "platform/core/ContentScale.h"
#include "platform/core/Director.h"
#include "platform/core/FileUtils.h"
#include "platform/core/Scene.h"
#include "platform/core/SpriteFrameCache.h"
#include "platform/core/TextureCache.h"
#include "platform/services/Alerts.h"

#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace sdltest {

// Channels are ints, not bytes, so that near() can subtract them without wrapping.
struct Rgb {
    int r = 0, g = 0, b = 0;
    // Compares channel by channel, not by overall distance: with the default tolerance (250, 5, 0)
    // is near red, while (240, 0, 0) is not, since its red channel is off by 15.
    bool near(Rgb o, int tol = 12) const {
        return std::abs(r - o.r) <= tol && std::abs(g - o.g) <= tol && std::abs(b - o.b) <= tol;
    }
};
// Lets a failed gtest comparison print the channels in readable form.
inline std::ostream& operator<<(std::ostream& os, Rgb c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

inline constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255},
    kBlack{0, 0, 0};

// Needs a surface with 32-bit pixels, and coordinates inside it, as nothing is checked here. The
// pitch counts bytes, so the row is found on a byte pointer before the cast: with a pitch of 256,
// pixel (3, 2) starts at byte 2 * 256 + 3 * 4 = 524.
inline Rgb pixel(SDL_Surface* s, int x, int y) {
    const auto* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    const Uint32 v = reinterpret_cast<const Uint32*>(row)[x];
    Uint8 r, g, b;
    SDL_GetRGB(v, s->format, &r, &g, &b);
    return {r, g, b};
}

// How many different colours a picture has (capped): a screenshot of a screen that drew
// nothing, or only a background, has one.
inline int distinctColours(SDL_Surface* s, int cap = 64) {
    std::vector<Uint32> seen;
    // Samples every third pixel both ways, so a 640 x 960 picture costs 214 x 320 looks; detail
    // thinner than three pixels can be missed.
    for (int y = 0; y < s->h; y += 3)
        for (int x = 0; x < s->w; x += 3) {
            // The mask drops the top byte, which is alpha in ARGB8888 and ABGR8888, so pixels that
            // differ only in alpha count as one colour.
            const Uint32 v = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) +
                                                             y * s->pitch)[x] &
                             0xFFFFFF;
            // A linear search is enough because the list never grows beyond the cap.
            if (std::find(seen.begin(), seen.end(), v) == seen.end()) {
                seen.push_back(v);
                if (static_cast<int>(seen.size()) >= cap) return cap;
            }
        }
    return static_cast<int>(seen.size());
}

// Lets unique_ptr release surfaces through SDL; it is not called for a null pointer.
struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// Writes the images the drawing tests use into a fresh resource root:
//   quadrants.png  64 x 32 pixels: red | green over blue | white
//   white.png      32 x 32 white
//   sheet.plist/.png  the quadrants as frame "plain.png" and stored a quarter turned
//                     clockwise as frame "turned.png"
inline void writeFixtureImages(const std::string& dir) {
    // An existing directory is accepted, so a leftover one is reused and its files are
    // overwritten.
    std::filesystem::create_directories(dir);
    auto make = [](int w, int h) {
        return SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
    };
    // Alpha is fixed at 255, so every pixel written this way is opaque.
    auto put = [](SDL_Surface* s, int x, int y, Rgb c) {
        auto* row = static_cast<Uint8*>(s->pixels) + y * s->pitch;
        reinterpret_cast<Uint32*>(row)[x] = SDL_MapRGBA(s->format, c.r, c.g, c.b, 255);
    };
    // Takes coordinates in the upright 64 x 32 picture: (40, 5) is green, (10, 20) is blue.
    auto quadrant = [](int x, int y) {
        return y < 16 ? (x < 32 ? kRed : kGreen) : (x < 32 ? kBlue : kWhite);
    };
    SDL_Surface* q = make(64, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            put(q, x, y, quadrant(x, y));
    IMG_SavePNG(q, (dir + "/quadrants.png").c_str());
    SDL_FreeSurface(q);

    SDL_Surface* wht = make(32, 32);
    SDL_FillRect(wht, nullptr, SDL_MapRGBA(wht->format, 255, 255, 255, 255));
    IMG_SavePNG(wht, (dir + "/white.png").c_str());
    SDL_FreeSurface(wht);

    // The upright 64 x 32 frame and the turned 32 x 64 one stand side by side, hence 64 + 32 = 96
    // wide and 64 high. The area under the upright frame stays transparent.
    SDL_Surface* sheet = make(96, 64);
    SDL_FillRect(sheet, nullptr, SDL_MapRGBA(sheet->format, 0, 0, 0, 0));
    // One pass fills both frames. The red corner (0, 0) also lands at (95, 0) of the sheet, and
    // the white corner (63, 31) at (64, 63).
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            put(sheet, x, y, quadrant(x, y));
            // Turned a quarter clockwise: source (x, y) lands at (31 - y, x) of the 32 x 64 cell.
            put(sheet, 64 + (31 - y), x, quadrant(x, y));
        }
    IMG_SavePNG(sheet, (dir + "/sheet.png").c_str());
    SDL_FreeSurface(sheet);

    // The turned frame's rectangle gives its upright size, 64 x 32, although it covers 32 x 64 in
    // the sheet; the rotated flag tells the two apart. The temporary stream closes at the end of
    // the statement, so the file is complete when the function returns.
    std::ofstream(dir + "/sheet.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>frames</key><dict>
<key>plain.png</key><dict>
<key>frame</key><string>{{0,0},{64,32}}</string><key>offset</key><string>{0,0}</string>
<key>rotated</key><false/><key>sourceColorRect</key><string>{{0,0},{64,32}}</string>
<key>sourceSize</key><string>{64,32}</string></dict>
<key>turned.png</key><dict>
<key>frame</key><string>{{64,0},{64,32}}</string><key>offset</key><string>{0,0}</string>
<key>rotated</key><true/><key>sourceColorRect</key><string>{{0,0},{64,32}}</string>
<key>sourceSize</key><string>{64,32}</string></dict>
</dict>
<key>metadata</key><dict><key>format</key><integer>2</integer>
<key>textureFileName</key><string>sheet.png</string><key>size</key><string>{96,64}</string></dict>
</dict></plist>
)";
}

// A hidden 640 x 960 window on the software renderer with the director reset and the
// fixture images as the resources.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The last argument decides who wins: the dummy video driver is forced, while a render or
        // audio driver already set in the environment is kept. All three must be set before the
        // window is created.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        // Process id and test name keep test processes running side by side out of each other's
        // files.
        m_root = std::filesystem::temp_directory_path() /
                 ("pb-sdl-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        writeFixtureImages(m_root.string());
        platform::FileUtils::getInstance().setResourceRoot(m_root.string());
        platform::Director::getInstance().reset();
        platform::setContentScaleFactor(2.0f);
        platform::sdl::WindowOptions o;
        o.hidden = true;
        o.forceSoftware = true;
        o.frameWidth = frameWidth();
        o.frameHeight = frameHeight();
        std::string error;
        window = platform::sdl::WindowBackend::create(o, &error);
        // A fatal failure here skips the test body, but TearDown still runs, then with a null
        // window.
        ASSERT_TRUE(window) << error;
        platform::Director& d = platform::Director::getInstance();
        // The design size follows from the frame: 640 x 960 pixels give 320 x 480 units.
        d.setFrameSize({static_cast<float>(o.frameWidth), static_cast<float>(o.frameHeight)});
        d.setDesignResolutionSize(platform::sdl::designSizeForFrame(o.frameWidth, o.frameHeight));
        window->syncDesignSize();
    }
    void TearDown() override {
        platform::Alerts::getInstance().clear();
        platform::Alerts::getInstance().hideBusy();
        platform::Director::getInstance().reset();
        platform::SpriteFrameCache::getInstance().removeAllSpriteFrames();
        platform::TextureCache::getInstance().removeAllTextures();
        window.reset();
        std::error_code ec;
        // The error_code overload does not throw, so a failed removal cannot fail the test.
        std::filesystem::remove_all(m_root, ec);
    }
    // Derived fixtures override these two for another frame size. They are called from SetUp, not
    // a constructor, so the override is the one that runs.
    virtual int frameWidth() const { return 640; }
    virtual int frameHeight() const { return 960; }

    // Runs a scene, draws one frame and reads it back.
    Surface draw(platform::Scene* scene) {
        platform::Director& d = platform::Director::getInstance();
        // Passing the running scene again does not restart it, and null draws whatever is running.
        if (scene && d.getRunningScene() != scene) d.runWithScene(scene);
        return frame();
    }
    Surface frame() {
        window->syncDesignSize();
        window->renderFrame();
        std::string error;
        Surface s(platform::sdl::readFrame(window->video().renderer(), &error));
        // EXPECT is used because ASSERT cannot return from a function with a result; after a
        // failure the caller receives a null surface.
        EXPECT_TRUE(s) << error;
        return s;
    }
    // A point of the design area (y up) in frame pixels (y down).
    static SDL_Point px(float x, float y, float designHeight = 480) {
        // The factor 2 fits a frame 640 pixels wide over 320 units. Point (160, 330) becomes pixel
        // (320, (480 - 330) * 2) = (320, 300).
        return {static_cast<int>(x * 2), static_cast<int>((designHeight - y) * 2)};
    }
    // Takes the director's current height for the y flip, so it also holds where the design area
    // is taller than 480.
    Rgb at(SDL_Surface* s, float x, float y) const {
        const SDL_Point p = px(x, y, platform::Director::getInstance().getWinSize().height);
        return pixel(s, p.x, p.y);
    }

    std::unique_ptr<platform::sdl::WindowBackend> window;
    std::filesystem::path m_root;
};

} // namespace sdltest
