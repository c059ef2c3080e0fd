// How fast the window backend draws: our scene graph against a bare loop of SDL_RenderCopy on
// the same renderer, a busy battle-like frame at 640 x 960, and the start-up to the first
// frame against an empty SDL program's window and renderer.
#include "platform/backends/sdl/SdlWindowBackend.h"
#include "platform/core/ColorLayer.h"
#include "platform/core/ContentScale.h"
#include "platform/core/Director.h"
#include "platform/core/FileUtils.h"
#include "platform/core/GradientLayer.h"
#include "platform/core/Label.h"
#include "platform/core/ProgressBar.h"
#include "platform/core/Scene.h"
#include "platform/core/Sprite.h"
#include "platform/core/TextureCache.h"

#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace platform;

namespace {

std::string resourceDir() {
    static const std::string dir = [] {
        const std::string d = (std::filesystem::temp_directory_path() / "pb-sdl-bench").string();
        std::filesystem::create_directories(d);
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ABGR8888);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch)[x] =
                    SDL_MapRGBA(s->format, x * 4, y * 4, 128, (x + y) % 7 ? 255 : 0);
        IMG_SavePNG(s, (d + "/tile.png").c_str());
        SDL_FreeSurface(s);
        SDL_Surface* bg = SDL_CreateRGBSurfaceWithFormat(0, 640, 960, 32, SDL_PIXELFORMAT_ABGR8888);
        SDL_FillRect(bg, nullptr, SDL_MapRGBA(bg->format, 30, 40, 90, 255));
        IMG_SavePNG(bg, (d + "/bg.png").c_str());
        SDL_FreeSurface(bg);
        return d;
    }();
    return dir;
}

std::unique_ptr<sdl::WindowBackend> openWindow() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    FileUtils::getInstance().setResourceRoot(resourceDir());
    setContentScaleFactor(2);
    sdl::WindowOptions o;
    o.hidden = true;
    o.forceSoftware = true;
    std::string error;
    auto w = sdl::WindowBackend::create(o, &error);
    Director& d = Director::getInstance();
    d.reset();
    d.setFrameSize({640, 960});
    d.setDesignResolutionSize({320, 480});
    if (w) w->syncDesignSize();
    return w;
}

void reportPeakMemory(benchmark::State& state) {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["peakRSS_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

void BM_SceneGraphSprites(benchmark::State& state) {
    auto w = openWindow();
    if (!w) {
        state.SkipWithError("no window");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    auto scene = Scene::create();
    for (int i = 0; i < n; ++i) {
        auto s = Sprite::create("tile.png");
        s->setPosition(static_cast<float>((i * 37) % 320), static_cast<float>((i * 53) % 480));
        s->setOpacity(static_cast<uint8_t>(128 + i % 128));
        scene->addChild(s);
    }
    Director::getInstance().runWithScene(scene);
    for (auto _ : state) {
        // Drawn whole every time: a still scene would otherwise draw nothing after the first
        // frame, and the figure is the cost of the whole picture.
        w->invalidate();
        w->renderFrame();
        SDL_RenderFlush(w->video().renderer());
    }
    if (!w->lastDamage().whole || w->nodes().stats().quads == 0) {
        state.SkipWithError("the frames were not drawn whole");
        return;
    }
    state.counters["sprites/s"] = benchmark::Counter(static_cast<double>(n) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
    Director::getInstance().reset();
    TextureCache::getInstance().removeAllTextures();
}

void BM_BareRenderCopy(benchmark::State& state) {
    auto w = openWindow();
    if (!w) {
        state.SkipWithError("no window");
        return;
    }
    SDL_Renderer* r = w->video().renderer();
    SDL_Texture* tex = IMG_LoadTexture(r, (resourceDir() + "/tile.png").c_str());
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        for (int i = 0; i < n; ++i) {
            SDL_SetTextureAlphaMod(tex, static_cast<Uint8>(128 + i % 128));
            const SDL_FRect dst{static_cast<float>((i * 37) % 320 * 2 - 32),
                                static_cast<float>((480 - (i * 53) % 480) * 2 - 32), 64, 64};
            SDL_RenderCopyF(r, tex, nullptr, &dst);
        }
        SDL_RenderFlush(r);
    }
    state.counters["sprites/s"] = benchmark::Counter(static_cast<double>(n) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
    SDL_DestroyTexture(tex);
}

// A battle during a cascade: background, a 7 x 7 board of tiles falling and turning, the
// scores and clock as labels, three bars and a flash layer.
void BM_BattleCascadeFrame(benchmark::State& state) {
    auto w = openWindow();
    if (!w) {
        state.SkipWithError("no window");
        return;
    }
    auto scene = Scene::create();
    auto bg = Sprite::create("bg.png");
    bg->setPosition(160, 240);
    scene->addChild(bg);
    std::vector<RefPtr<Sprite>> tiles;
    for (int i = 0; i < 49; ++i) {
        auto t = Sprite::create("tile.png");
        t->setScale(1.3f);
        scene->addChild(t);
        tiles.push_back(t);
    }
    std::vector<RefPtr<Label>> labels;
    for (int i = 0; i < 6; ++i) {
        auto l = Label::create("0", "Helvetica-Bold", 16);
        l->setPosition(60.0f + i * 40, 450);
        scene->addChild(l);
        labels.push_back(l);
    }
    for (int i = 0; i < 3; ++i) {
        auto bar = ProgressBar::create(Sprite::create("tile.png").get());
        bar->setMidpoint({0, 0});
        bar->setBarChangeRate({1, 0});
        bar->setPercentage(70);
        bar->setScaleX(3);
        bar->setPosition(160, 400.0f - i * 20);
        scene->addChild(bar);
    }
    auto flash = ColorLayer::create({255, 255, 255, 60});
    scene->addChild(flash);
    Director::getInstance().runWithScene(scene);
    int frame = 0;
    const auto drawnBefore = w->damageTotals();
    for (auto _ : state) {
        ++frame;
        for (int i = 0; i < 49; ++i) {
            const float fall = static_cast<float>((frame * 3 + i * 11) % 40);
            tiles[i]->setPosition(40.0f + (i % 7) * 40, 60.0f + (i / 7) * 40 + fall);
            tiles[i]->setRotation(i % 5 == 0 ? static_cast<float>(frame % 360) : 0);
        }
        labels[frame % 6]->setString(std::to_string(frame * 17 % 5000));
        w->renderFrame();
        SDL_RenderFlush(w->video().renderer());
    }
    // Each frame draws where it changed; how much of the picture that was.
    const auto& drawn = w->damageTotals();
    if (drawn.area > drawnBefore.area)
        state.counters["drawn_pct"] = 100.0 *
                                      static_cast<double>(drawn.pixels - drawnBefore.pixels) /
                                      static_cast<double>(drawn.area - drawnBefore.area);
    reportPeakMemory(state);
    Director::getInstance().reset();
    TextureCache::getInstance().removeAllTextures();
}

// From nothing to the first frame on screen with our backend (window, renderer, text, the
// mixer — its device opens with the next frame —, a scene with a label drawn and presented).
void BM_StartToFirstFrame(benchmark::State& state) {
    resourceDir(); // the benchmark's own image files, written once: not part of a start
    for (auto _ : state) {
        const Uint64 t0 = SDL_GetPerformanceCounter();
        auto w = openWindow();
        if (!w) {
            state.SkipWithError("no window");
            return;
        }
        auto scene = Scene::create();
        auto l = Label::create("Puzzle Battle", "Helvetica", 20);
        l->setPosition(160, 240);
        scene->addChild(l);
        Director::getInstance().runWithScene(scene);
        w->renderFrame();
        w->present();
        state.SetIterationTime(static_cast<double>(SDL_GetPerformanceCounter() - t0) /
                               static_cast<double>(SDL_GetPerformanceFrequency()));
        if (w->text().cachedCount() == 0) {
            state.SkipWithError("the label was not drawn");
            return;
        }
        w->renderFrame(); // the second frame opens the audio device, as in the game
        Director::getInstance().reset();
        w.reset(); // closing (the mixer waits for its thread) is not part of starting
    }
}

// The least an SDL program does before its first frame: a window and a renderer.
void BM_EmptySdlStart(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    for (auto _ : state) {
        const Uint64 t0 = SDL_GetPerformanceCounter();
        SDL_InitSubSystem(SDL_INIT_VIDEO);
        SDL_Window* win = SDL_CreateWindow("empty", 0, 0, 640, 960, SDL_WINDOW_HIDDEN);
        SDL_Renderer* r = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
        SDL_RenderClear(r);
        SDL_RenderPresent(r);
        state.SetIterationTime(static_cast<double>(SDL_GetPerformanceCounter() - t0) /
                               static_cast<double>(SDL_GetPerformanceFrequency()));
        SDL_DestroyRenderer(r);
        SDL_DestroyWindow(win);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

// SDL's own first start in a process (its libraries' pages, the software renderer's tables)
// costs a few milliseconds whoever starts it. Paid once here, before any benchmark, so that
// the empty program and ours are compared on equal terms instead of the second one run
// finding SDL warmed up by the first. Nothing of ours is touched.
void warmUpSdl() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    SDL_Window* win = SDL_CreateWindow("warm-up", 0, 0, 640, 960, SDL_WINDOW_HIDDEN);
    SDL_Renderer* r = win ? SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    if (r) {
        SDL_RenderClear(r);
        SDL_RenderPresent(r);
        SDL_DestroyRenderer(r);
    }
    if (win) SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace

// The battle's pause veil over a full-screen picture: a translucent white gradient twice the
// screen's height reaching below it. Arg 0: as drawn (baked once, then copied); arg 1: the
// same picture turned half round with its colours swapped, which the renderer must draw
// through its per-pixel triangle path, as it drew every gradient before.
void BM_PauseVeilFrame(benchmark::State& state) {
    auto w = openWindow();
    if (!w) {
        state.SkipWithError("no window");
        return;
    }
    const bool triangles = state.range(0) == 1;
    auto scene = Scene::create();
    auto bg = Sprite::create("bg.png");
    bg->setPosition(160, 240);
    scene->addChild(bg);
    const Color4B top(255, 255, 255, 100), bottom(255, 255, 255, 255);
    auto veil = triangles ? GradientLayer::create(bottom, top, 320, 960)
                          : GradientLayer::create(top, bottom, 320, 960);
    if (triangles) {
        veil->ignoreAnchorPointForPosition(false);
        veil->setAnchorPoint({0.5f, 0.5f});
        veil->setRotation(180);
        veil->setPosition(160, 430);
    } else {
        veil->setPosition(0, -50);
    }
    scene->addChild(veil);
    Director::getInstance().runWithScene(scene);
    w->renderFrame();
    for (auto _ : state) {
        w->invalidate(); // the whole picture, not only what changed (nothing does)
        w->renderFrame();
        SDL_RenderFlush(w->video().renderer());
    }
    if (!w->lastDamage().whole) state.SkipWithError("the frames were not drawn whole");
    Director::getInstance().reset();
    TextureCache::getInstance().removeAllTextures();
}

BENCHMARK(BM_SceneGraphSprites)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRenderCopy)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BattleCascadeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PauseVeilFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(BM_EmptySdlStart)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
int main(int argc, char** argv) {
    warmUpSdl();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
