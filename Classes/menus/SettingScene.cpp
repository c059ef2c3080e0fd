/*
 * Builds the settings screen and turns button presses into saved options. Set-up reads the saved
 * values, creates the pictures and buttons to match, and hands the buttons to one menu whose
 * presses all arrive in onBtnClick. The save store holds the state of the three option rows: the
 * click handler reads it, writes a choice back through chooseOption, then derives from it which
 * buttons can be pressed. Login is left to m_login, which asks the screen to show alerts and send
 * the request, and is told the outcome through onReply.
 */
#include "menus/SettingScene.h"

#include "menus/ImageButton.h"
#include "online/GameServerRequest.h"
#include "startup/AppDelegate.h"
#include "startup/SaveKeys.h"
#include "startup/Screens.h"

#include "platform/core/Director.h"
#include "platform/core/Menu.h"
#include "platform/core/SpriteFrameCache.h"
#include "platform/services/Alerts.h"
#include "platform/services/Audio.h"
#include "platform/services/Files.h"
#include "platform/services/Log.h"
#include "platform/services/SaveStore.h"

#include <string_view>

using namespace platform;

namespace {

// Each option has a bright picture for when it is the saved choice and a dim one for when it is
// not. Set-up and chooseOption both pair one bright with one dim picture in a row.
constexpr const char* kOnImage = "onoff_on_cn.png";
constexpr const char* kOnDimImage = "onoff_on_dim_cn.png";
constexpr const char* kOffImage = "onoff_off_cn.png";
constexpr const char* kOffDimImage = "onoff_off_dim_cn.png";
constexpr const char* kChineseImage = "cnen.png";
constexpr const char* kChineseDimImage = "cnen_dim.png";
constexpr const char* kEnglishImage = "cnen_en.png";
constexpr const char* kEnglishDimImage = "cnen_dim_en.png";

SaveStore& store() {
    return SaveStore::getInstance();
}

// The saved option; an empty one (never written, or lost) is repaired to "1". A repaired sound
// or music option is "on" from now, so its volume goes up with it: the start-up read the empty
// value as off.
std::string repairedOption(const char* key) {
    std::string value = store().getStringForKey(key);
    if (value.empty()) {
        value.push_back('1'); // (assigning "1" to the empty string trips GCC 12's -Wrestrict)
        store().setStringForKey(key, value);
        (void)store().flush(); // a failed flush is logged and retried at the next one
        // string_view compares the characters of the key; a plain == on two char pointers would
        // compare addresses. The language option needs no step here, as it has no volume.
        if (std::string_view(key) == SaveKeys::Sound)
            Audio::getInstance().setEffectsVolume(1.0f);
        else if (std::string_view(key) == SaveKeys::Music)
            Audio::getInstance().setBackgroundMusicVolume(1.0f);
    }
    return value;
}

// Later reads in the same click, such as updateEnabledStates or the set-up of a rebuilt screen,
// take the option from the store, so it has to be written before they run.
void saveOption(const char* key, const char* value) {
    store().setStringForKey(key, value);
    (void)store().flush(); // a failed flush is logged and retried at the next one
}

// Changes the normal picture only. When the new image cannot be made, the button keeps the one it
// has.
void setNormal(MenuItemSprite* button, const char* image) {
    if (!button) return;
    if (RefPtr<Sprite> s = ImageButton::makeImage(image)) button->setNormalImage(s.get());
}

} // namespace

SettingScene::SettingScene() : m_login(this, this) {}

RefPtr<SettingScene> SettingScene::create() {
    RefPtr<SettingScene> scene(new SettingScene());
    if (!scene->init()) return nullptr;
    return scene;
}

std::string SettingScene::disclaimerText(bool english) {
    const char* file = english ? "text/disclaimer_en.txt" : "text/disclaimer_zh.txt";
    std::optional<std::string> text = Files::readResource(file);
    // A missing file gives an empty text, so the notice still opens with its title and button.
    if (!text) {
        logWarning(std::string("missing disclaimer text ") + file);
        return std::string();
    }
    // The files end with a line break the alert does not need.
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r'))
        text->pop_back();
    return *text;
}

bool SettingScene::init() {
    Size win = Director::getInstance().getWinSize();
    const float w = win.width;
    // Centres the 480-unit layout vertically: a window 568 high raises the whole screen by 44, one
    // of 480 leaves it at 0. The positions below are therefore all given in the 480-unit layout.
    setPosition(0, (win.height - 480) / 2);

    // Has to come before the first image is made: makeImage looks among the loaded frames first,
    // and back_down.png and select.png are requested by frame name alone, with no file to fall
    // back on.
    SpriteFrameCache::getInstance().addSpriteFramesWithFile(kSheet);
    m_login.reset();
    (void)LoginFlow::storedPasswordDigest();
    m_winSize = win;

    // A decoration whose image is missing is left out and the screen still opens, unlike a missing
    // button, which fails the set-up.
    auto decorate = [this](const char* name, Vec2 at, int z = 0) -> Sprite* {
        RefPtr<Sprite> s = ImageButton::makeImage(name);
        if (!s) return nullptr;
        s->setPosition(at);
        addChild(s, z);
        return s.get();
    };

    // Anchored at its lower-left corner, so the scaling shrinks the picture towards that corner
    // and the offset of -60 applies to its bottom edge.
    if (RefPtr<Sprite> bg = Sprite::create("20131007_graphic/09_intro/setting_kw.png")) {
        bg->setAnchorPoint({0, 0});
        bg->setPosition(0, -60);
        bg->setScale(0.85f);
        addChild(bg, 0);
        m_background = bg.get();
    }
    decorate("20131007_graphic/02_cover/title_setting_cn.png", {w / 2, 378});
    decorate("sound_cn.png", {50, 320});
    decorate("bgmusic_cn.png", {93, 280});
    decorate("lang_cn.png", {70, 240});
    decorate("click_cn.png", {w / 2 + 110, 180});
    // One stroke for each option row, at that row's height and between its two buttons at x 195
    // and 268.
    for (float y : {320.0f, 280.0f, 240.0f})
        decorate("stroke.png", {230, y});
    // Shares the back button's position; z 2 draws it over the menu, which is added at z 1.
    decorate("20131007_graphic/backtext_cn.png", {70, 450}, 2);

    auto button = [this](const std::string& image, Vec2 at) -> RefPtr<MenuItemSprite> {
        RefPtr<MenuItemSprite> b = ImageButton::create(image, this, &SettingScene::onBtnClick);
        if (b) b->setPosition(at);
        return b;
    };

    // Each row: the chosen option bright with the marker, the other dim.
    const bool soundOn = repairedOption(SaveKeys::Sound) == "1";
    // With "2" saved, soundOn is false: the on button gets its dim picture and the off button its
    // bright one. Any value but "1" counts as off.
    RefPtr<MenuItemSprite> soundOnB = button(soundOn ? kOnImage : kOnDimImage, {195, 320});
    RefPtr<MenuItemSprite> soundOffB = button(soundOn ? kOffDimImage : kOffImage, {268, 320});
    const bool musicOn = repairedOption(SaveKeys::Music) == "1";
    RefPtr<MenuItemSprite> musicOnB = button(musicOn ? kOnImage : kOnDimImage, {195, 280});
    RefPtr<MenuItemSprite> musicOffB = button(musicOn ? kOffDimImage : kOffImage, {268, 280});
    const bool chinese = repairedOption(SaveKeys::Language) == "1";
    RefPtr<MenuItemSprite> chineseB =
        button(chinese ? kChineseImage : kChineseDimImage, {195, 240});
    RefPtr<MenuItemSprite> englishB =
        button(chinese ? kEnglishDimImage : kEnglishImage, {268, 240});

    RefPtr<MenuItemSprite> terms = button("20131007_graphic/02_cover/terms_cn.png", {w / 2, 180});
    RefPtr<MenuItemSprite> loginB = button(m_login.buttonImage(), {w / 2, 80});
    RefPtr<MenuItemSprite> back = button("back_up.png", {70, 450});
    // All nine are required, because chooseOption and updateEnabledStates use the option buttons
    // without a null check.
    if (!soundOnB || !soundOffB || !musicOnB || !musicOffB || !chineseB || !englishB || !terms ||
        !loginB || !back)
        return false;
    // Replaces the enlarged copy that ImageButton made for the pressed state; without this frame
    // the enlarged copy stays.
    if (RefPtr<Sprite> pressed = Sprite::createWithSpriteFrameName("back_down.png"))
        back->setSelectedImage(pressed.get());

    putMarker(soundOn ? soundOnB.get() : soundOffB.get(), kSoundMarkerTag);
    putMarker(musicOn ? musicOnB.get() : musicOffB.get(), kRowMarkerTag);
    putMarker(chinese ? chineseB.get() : englishB.get(), kRowMarkerTag);

    // These are plain pointers. The local references end with this function, and from then on the
    // menu's ownership keeps the buttons alive.
    m_soundOn = soundOnB.get();
    m_soundOff = soundOffB.get();
    m_musicOn = musicOnB.get();
    m_musicOff = musicOffB.get();
    m_chinese = chineseB.get();
    m_english = englishB.get();
    m_termsButton = terms.get();
    m_loginButton = loginB.get();
    m_backButton = back.get();
    m_login.setLoginButton(m_loginButton);

    RefPtr<Menu> menu = Menu::create({m_backButton, m_termsButton, m_soundOn, m_soundOff, m_musicOn,
                                      m_musicOff, m_chinese, m_english, m_loginButton});
    // With the menu at the origin, button positions use the same coordinates as the decorations
    // added directly to the screen.
    menu->setAnchorPoint({0, 0});
    menu->setPosition(0, 0);
    addChild(menu, 1);
    // SceneBase keeps a back-button pointer of its own, separate from this class's m_backButton,
    // so the back key works only once it is handed over here.
    setClickDelegate(this, m_backButton);

    // Plays the opening click and settles which options can be pressed.
    onBtnClick(nullptr);
    return true;
}

// Centres the marker on the button as its child; the tag is how chooseOption finds it again.
void SettingScene::putMarker(MenuItemSprite* button, int tag) {
    if (!button) return;
    if (RefPtr<Sprite> marker = Sprite::createWithSpriteFrameName("select.png")) {
        Size size = button->getContentSize();
        marker->setPosition(size.width / 2, size.height / 2);
        button->addChild(marker, 1, tag);
    }
}

// Example: pressing sound off saves "2", gives the off button its bright picture and the on button
// its dim one, and moves the marker to off. The marker is removed from both buttons before one is
// added, so the row never ends up with two. Both buttons must be non-null.
void SettingScene::chooseOption(const char* key, const char* value, MenuItemSprite* chosen,
                                MenuItemSprite* other, const char* chosenImage,
                                const char* otherImage, int markerTag) {
    saveOption(key, value);
    setNormal(chosen, chosenImage);
    setNormal(other, otherImage);
    chosen->removeChildByTag(markerTag);
    other->removeChildByTag(markerTag);
    putMarker(chosen, markerTag);
}

void SettingScene::onBtnClick(Ref* sender) {
    Audio& audio = Audio::getInstance();
    // Played before any option changes, so a press on sound off still clicks at the old volume.
    audio.playEffect(AppDelegate::kButtonSound);
    onQuit();

    // Does not return: no option button matches this sender, so the rest only refreshes the
    // enabled states.
    if (sender && sender == m_loginButton) {
        m_login.pressLoginButton();
    } else if (sender && sender == m_backButton) {
        Director& director = Director::getInstance();
        // Stops touches from reaching this screen's buttons while the main menu takes over. The
        // early return also skips the option handling below.
        director.getTouchDispatcher().removeAllDelegates();
        SpriteFrameCache::getInstance().removeSpriteFramesFromFile(kSheet);
        (void)Screens::show(ScreenId::MainMenu);
        return;
    }

    const bool soundOn = store().getStringForKey(SaveKeys::Sound) == "1";
    // Off is accepted only while the saved value is "1". The on branch has no such test, as
    // updateEnabledStates disables the on button while sound is on.
    if (soundOn && sender && sender == m_soundOff) {
        chooseOption(SaveKeys::Sound, "2", m_soundOff, m_soundOn, kOffImage, kOnDimImage,
                     kSoundMarkerTag);
        audio.setEffectsVolume(0.0f);
    } else if (sender && sender == m_soundOn) {
        chooseOption(SaveKeys::Sound, "1", m_soundOn, m_soundOff, kOnImage, kOffDimImage,
                     kSoundMarkerTag);
        audio.setEffectsVolume(1.0f);
    }

    // Switched off, the music keeps playing silently, so switching it on does not restart it.
    const bool musicOn = store().getStringForKey(SaveKeys::Music) == "1";
    if (musicOn && sender && sender == m_musicOff) {
        chooseOption(SaveKeys::Music, "2", m_musicOff, m_musicOn, kOffImage, kOnDimImage,
                     kRowMarkerTag);
        audio.setBackgroundMusicVolume(0.0f);
    } else if (sender && sender == m_musicOn) {
        chooseOption(SaveKeys::Music, "1", m_musicOn, m_musicOff, kOnImage, kOffDimImage,
                     kRowMarkerTag);
        audio.setBackgroundMusicVolume(1.0f);
    }

    const bool chinese = store().getStringForKey(SaveKeys::Language) == "1";
    bool rebuild = false;
    if (chinese && sender && sender == m_english) {
        chooseOption(SaveKeys::Language, "2", m_english, m_chinese, kEnglishImage, kChineseDimImage,
                     kRowMarkerTag);
        rebuild = true;
    } else if (sender && sender == m_chinese) {
        chooseOption(SaveKeys::Language, "1", m_chinese, m_english, kChineseImage, kEnglishDimImage,
                     kRowMarkerTag);
        rebuild = true;
    }
    // The new language is already saved here, which the new screen's set-up relies on when it
    // picks its pictures. That set-up also plays the button sound once more. If it fails, this
    // screen stays up with the row already switched.
    if (rebuild) {
        // Every image of the screen is chosen at set-up, so a new language needs a new screen.
        if (RefPtr<SettingScene> next = SettingScene::create())
            Director::getInstance().replaceScene(next);
    }

    // Runs after the choices are saved, so it works from the new values. For the null-sender call
    // at set-up, this is the step that gives the buttons their first enabled states.
    updateEnabledStates();

    if (sender && sender == m_termsButton) showDisclaimer();
}

// Leaves exactly one pressable button in each row, the option not chosen. With sound saved as "2",
// on is enabled and off is disabled.
void SettingScene::updateEnabledStates() {
    const bool soundOn = store().getStringForKey(SaveKeys::Sound) == "1";
    const bool musicOn = store().getStringForKey(SaveKeys::Music) == "1";
    const bool chinese = store().getStringForKey(SaveKeys::Language) == "1";
    m_soundOff->setEnabled(soundOn);
    m_soundOn->setEnabled(!soundOn);
    m_musicOff->setEnabled(musicOn);
    m_musicOn->setEnabled(!musicOn);
    m_english->setEnabled(chinese);
    m_chinese->setEnabled(!chinese);
}

// The notice has a single button and no answer callback, so closing it changes nothing on this
// screen.
void SettingScene::showDisclaimer() {
    const bool english = store().getStringForKey(SaveKeys::Language) == "2";
    Alert notice;
    notice.title = english ? "Disclaimer" : "免責聲明";
    notice.message = disclaimerText(english);
    notice.buttons = {english ? "Accept" : "確認"};
    Alerts::getInstance().show(notice);
}

// The callback captures a bare this, which does not keep the screen alive, so a counted reference
// is handed to the alert service along with it.
void SettingScene::showLoginAlert(const Alert& alert) {
    RefPtr<SettingScene> self(this);
    Alerts::getInstance().show(
        alert, self, [this](int index, const std::string& text) { alertAnswered(index, text); });
}

void SettingScene::alertAnswered(int index, const std::string& text) {
    m_login.answer(index, text);
}

// The email and password arguments are not used here; the request gets only the screen and the
// reply callback. When no request can be started, the failure is reported at once, so the login
// flow still receives an outcome.
void SettingScene::submitLogin(const std::string&, const std::string&) {
    if (!GameServerRequest::submitLogin(
            this, GameServerRequest::bind(this, &SettingScene::onHttpRequestCompleted)))
        m_login.onReply(GameServerRequest::LoginOutcome::Failed); // no server to ask
}

// Turns the server's response into a login outcome and passes it to the same onReply that
// submitLogin uses for a failed start.
void SettingScene::onHttpRequestCompleted(HttpClient*, HttpResponse* response) {
    m_login.onReply(GameServerRequest::handleLoginReply(this, response));
}
