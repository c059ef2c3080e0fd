// The browser build's entry point: what app/main.cpp does for the desktop (device services,
// the game's screens, its application object), started by the page's loader once the first
// screen's files are in. The module is a reactor: it returns to the page after each call and
// the page's requestAnimationFrame drives the frames.
#include "platform/backends/web/WebBackend.h"
#include "platform/backends/web/WebImports.h"
#include "platform/core/Director.h"
#include "platform/core/FileUtils.h"
#include "platform/services/Files.h"
#include "platform/services/HttpClient.h"
#include "platform/services/Log.h"
#include "platform/services/Random.h"
#include "startup/AppDelegate.h"
#include "startup/GameOptions.h"
#include "startup/ScreenWiring.h"

#include <cstdio>
#include <memory>

namespace {
std::unique_ptr<AppDelegate> g_app;
}

extern "C" {

// origin (originLength bytes waiting for pb_take): the page's own origin, where the game
// server answers both endpoints.
__attribute__((export_name("pb_web_start"))) int pb_web_start(double frameWidth, double frameHeight,
                                                              double seed, int originLength) {
    if (g_app) return 1;
    const std::string origin = platform::web::takeString(originLength).value_or(std::string());
    platform::FileUtils::getInstance().setResourceRoot("/res");
    (void)platform::Files::getInstance().setDataDir("/data");
    platform::Random::seed(static_cast<uint64_t>(seed));
    platform::Director::getInstance().addPreFrameHook(
        [] { platform::HttpClient::getInstance().dispatchCompletions(); });
    wireScreens();
    g_app = std::make_unique<AppDelegate>(GameOptions{origin, origin});
    if (!platform::web::WebBackend::instance().start(
            *g_app, {static_cast<float>(frameWidth), static_cast<float>(frameHeight)})) {
        std::fprintf(stderr, "the game did not launch\n");
        return 0;
    }
    return 1;
}
}
