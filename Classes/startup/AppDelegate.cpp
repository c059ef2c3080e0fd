#include "startup/AppDelegate.h"

#include "battle/BattleRecorder.h"

#include "online/Digest.h"
#include "platform/core/Director.h"
#include "platform/core/FileUtils.h"
#include "platform/core/Sprite.h"
#include "platform/services/Audio.h"
#include "platform/services/SaveStore.h"
#include "results/PendingBest.h"
#include "startup/BuildSettings.h"
#include "startup/DataManager.h"
#include "startup/LocalisedNames.h"
#include "startup/PlaceholderScene.h"
#include "startup/SaveKeys.h"

#include <algorithm>

namespace {

// Holding the function in a local static means it is constructed at first use, so another file's
// static initialiser may register a factory whatever the initialisation order. It stays empty
// until then, which callers have to test for.
AppDelegate::SceneFactory& firstSceneFactory() {
    static AppDelegate::SceneFactory factory;
    return factory;
}

std::function<void()>& backgroundHook() {
    static std::function<void()> hook;
    return hook;
}

std::string localisedName(const std::string& name, platform::Sprite::NameKind kind) {
    return kind == platform::Sprite::NameKind::File ? imageFileForCurrentLanguage(name)
                                                    : frameCandidateForCurrentLanguage(name);
}

} // namespace

AppDelegate::AppDelegate(const GameOptions& options) : m_options(options) {
    // The player key signs for the player: no dump ever shows it.
    platform::SaveStore::getInstance().markSecret(SaveKeys::PlayerKey);
}

AppDelegate::~AppDelegate() = default;

AppDelegate* AppDelegate::sharedApp() {
    // The cast gives null both when no application exists and when the running one is of another
    // class.
    return dynamic_cast<AppDelegate*>(platform::Application::getInstance());
}

void AppDelegate::setFirstSceneFactory(SceneFactory factory) {
    firstSceneFactory() = std::move(factory);
}

void AppDelegate::setBackgroundHook(std::function<void()> hook) {
    backgroundHook() = std::move(hook);
}

platform::Size AppDelegate::designSizeFor(platform::Size framePixels) {
    // One rule for every backend: the window and the browser size their pictures by it too.
    return platform::Director::designSizeForFrame(framePixels);
}

bool AppDelegate::applicationDidFinishLaunching() {
    platform::Director& director = platform::Director::getInstance();
    // Refused endpoints are logged here, before anything is sent.
    (void)BuildSettings::current().apply(m_options);

    platform::Size frame = director.getFrameSize();
    platform::FileUtils::getInstance().setResourceDirectory("iphoneHD");
    platform::Size design = designSizeFor(frame);
    director.setContentScaleFactor(2.0f);
    // Missing files are never shown as a popup: the platform logs and records them.
    platform::Audio::getInstance().preloadEffect(kButtonSound);
    director.setDesignResolutionSize(design);
    director.setAnimationInterval(1.0 / 60.0);

    // Has to be installed before the first scene is built below, or sprites created by that scene
    // would be looked up without the language rule.
    platform::Sprite::setNameRule(localisedName);

    platform::SaveStore& store = platform::SaveStore::getInstance();
    const std::string language = store.getStringForKey(SaveKeys::Language);
    // Anything but "1" or "2", a missing entry included, counts as a first launch. Music and sound
    // are then reset together with the language, so a damaged language value also discards those
    // two choices.
    if (language != "1" && language != "2") {
        store.setStringForKey(SaveKeys::Music, SaveKeys::kDefaultMusic);
        store.setStringForKey(SaveKeys::Sound, SaveKeys::kDefaultSound);
        store.setStringForKey(SaveKeys::Language, SaveKeys::kDefaultLanguage);
        (void)store.flush(); // a failed flush is logged and retried at the next one
    }

    platform::RefPtr<platform::Scene> first =
        firstSceneFactory() ? firstSceneFactory()() : PlaceholderScene::scene();
    DataManager::getInstance();
    // A best the server did not take last time goes out again, once the game has an id.
    (void)PendingBest::resendIfDue();
    // A registered factory may still return null; the placeholder then takes its place, so the
    // director is handed a scene either way.
    director.runWithScene(first ? first : PlaceholderScene::scene());
    return true;
}

void AppDelegate::applicationDidEnterBackground() {
    // Before the pause it causes: the battle's record has the event, the pause follows from it.
    BattleRecorder::lifecycle(true);
    if (backgroundHook()) backgroundHook()();
    platform::Director& director = platform::Director::getInstance();
    director.stopAnimation();
    director.pause();
    platform::Audio::getInstance().pauseBackgroundMusic();
}

void AppDelegate::applicationWillEnterForeground() {
    BattleRecorder::lifecycle(false);
    platform::Director& director = platform::Director::getInstance();
    director.startAnimation();
    director.resume();
    platform::Audio::getInstance().resumeBackgroundMusic();
}

std::string AppDelegate::getSHA1(const std::string& text) const {
    return Digest::sha1Hex(text);
}

std::string AppDelegate::getMD5(const std::string& text) const {
    return Digest::md5Hex(text);
}

std::string AppDelegate::makeChecksum(const std::string& first, const std::string& second) const {
    return getMD5(first + second);
}
