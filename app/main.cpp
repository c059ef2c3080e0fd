// The game binary: reads the command line, sets up the device services, creates the game's
// application object and hands it to the chosen backend (a window, or the headless driver).
#include "CommandLine.h"
#include "Replay.h"

#include "platform/backends/headless/HeadlessBackend.h"
#include "platform/core/Director.h"
#include "platform/core/FileUtils.h"
#include "platform/services/Files.h"
#include "platform/services/HttpClient.h"
#include "platform/services/Log.h"
#include "platform/services/Random.h"
#include "platform/services/SaveStore.h"
#include "startup/AppDelegate.h"
#include "startup/GameOptions.h"
#include "startup/LocalisedNames.h"
#include "startup/SaveKeys.h"
#include "startup/ScreenWiring.h"

#ifdef PB_HAVE_SDL
#include "platform/backends/sdl/SdlWindow.h"
#endif

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

namespace {

int runHeadless(platform::Application& app, const CommandLine& cl) {
    platform::headless::HeadlessOptions options;
    options.framePixels = {static_cast<float>(cl.frameWidth), static_cast<float>(cl.frameHeight)};
    options.offlineHttp = cl.offline;
    platform::headless::HeadlessBackend backend(app, options);
    if (cl.script == "-") return backend.run(std::cin, std::cout, std::cerr);
    std::ifstream in(cl.script);
    if (!in) {
        std::fprintf(stderr, "puzzle-battle: cannot read the script %s\n", cl.script.c_str());
        return 2;
    }
    return backend.run(in, std::cout, std::cerr);
}

} // namespace

int main(int argc, char** argv) {
    CommandLineResult parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "puzzle-battle: %s\n%s", parsed.error.c_str(), commandLineUsage());
        return 2;
    }
    const CommandLine& cl = *parsed.options;
    if (cl.help) {
        std::fputs(commandLineUsage(), stdout);
        return 0;
    }

    // A player's terminal shows what went wrong; the game's own trace only when asked for.
    platform::LogCapture::setPrintLevel(cl.verbose ? platform::LogLevel::Debug
                                                   : platform::LogLevel::Warning);
    // Standard output carries only the dumps of a scripted run; log lines go to stderr.
    if (cl.headless || !cl.script.empty() || !cl.replay.empty()) {
        platform::LogCapture::setToStderr(true);
        platform::LogCapture::setCapturing(true);
    }

    platform::FileUtils::getInstance().setResourceRoot(cl.resources.empty() ? PB_RESOURCE_ROOT
                                                                            : cl.resources);
    std::string dataDir = cl.dataDir.empty() ? defaultDataDir() : cl.dataDir;
    if (!platform::Files::getInstance().setDataDir(dataDir)) {
        std::fprintf(stderr, "puzzle-battle: cannot use the data directory %s\n", dataDir.c_str());
        return 1;
    }
    // Unseeded, every launch would draw the same first enemy: seed from the clock unless a
    // test fixes the seed.
    uint64_t seed =
        cl.seed
            ? *cl.seed
            : static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    platform::Random::seed(seed);

    platform::Director::getInstance().addPreFrameHook(
        [] { platform::HttpClient::getInstance().dispatchCompletions(); });

    wireScreens();
    int status;
    {
        AppDelegate app(GameOptions{cl.serverUrl, cl.settingsUrl});
        if (!cl.replay.empty()) {
            status = runReplay(app, cl, dataDir);
        } else if (cl.headless) {
            status = runHeadless(app, cl);
        } else {
#ifdef PB_HAVE_SDL
            platform::sdl::WindowOptions options;
            options.frameWidth = cl.frameWidth;
            options.frameHeight = cl.frameHeight;
            options.script = cl.script;
            options.screenshot = cl.screenshot;
            options.offlineHttp = cl.offline;
            options.keepOpenAfterScript = cl.thenPlay;
            if (cl.script.empty()) {
                // A player's window: it fits the screen, resizes, goes fullscreen and comes
                // back where it was. Scripted runs keep the exact frame of --size.
                options.resizable = true;
                options.fitToDisplay = true;
                if (!cl.sizeGiven)
                    options.placementFile = dataDir + "/window.txt";
                else
                    options.placement.reset();
            }
            options.titleFor = [] {
                const std::string language =
                    platform::SaveStore::getInstance().getStringForKey(SaveKeys::Language);
                return std::string(isEnglishImages(language) ? "Puzzle Battle"
                                                             : "\u62fc\u5716\u5927\u4f5c\u6230");
            };
            if (auto icon = platform::FileUtils::getInstance().fullPathForFilename(
                    "20131007_graphic/04_collection_popup/gorilla.png"))
                options.iconFile = *icon;
            status = platform::sdl::runWindow(app, options);
#else
            std::fprintf(stderr,
                         "puzzle-battle: built without the window backend; use --headless\n");
            status = 2;
#endif
        }
    }
    platform::HttpClient::getInstance().shutdown();
    platform::SaveStore::getInstance().close();
    return status;
}
