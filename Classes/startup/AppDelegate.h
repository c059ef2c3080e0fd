#pragma once

#include "platform/core/Application.h"
#include "platform/core/Geometry.h"
#include "platform/core/Scene.h"
#include "startup/GameOptions.h"

#include <functional>
#include <string>

// The game's application object: launch, background and foreground, and the digests the
// signed requests use.
class AppDelegate : public platform::Application {
  public:
    explicit AppDelegate(const GameOptions& options);
    ~AppDelegate() override;

    // The application object, or null before the app exists.
    static AppDelegate* sharedApp();

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;

    // SHA-1 / MD5 of the text's bytes in upper-case hexadecimal.
    std::string getSHA1(const std::string& text) const;
    std::string getMD5(const std::string& text) const;
    // getMD5 of first immediately followed by second.
    std::string makeChecksum(const std::string& first, const std::string& second) const;

    // Width 320; the height follows the frame's aspect ratio.
    static platform::Size designSizeFor(platform::Size framePixels);

    // The first screen (the intro story); a placeholder until that screen is registered.
    using SceneFactory = std::function<platform::RefPtr<platform::Scene>()>;
    static void setFirstSceneFactory(SceneFactory factory);
    // Called when the app goes to the background, before the frame loop stops: the battle
    // registers its pause here (it opens its pause overlay when the battle can be paused).
    static void setBackgroundHook(std::function<void()> hook);

    static constexpr const char* kButtonSound = "20131007_graphic/sfx_1_general-button.mp3";

  private:
    GameOptions m_options;
};
