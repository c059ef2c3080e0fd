/*
 * Builds the main menu, animates its entrance and routes its buttons to other screens. init() must
 * succeed as a whole before the layer is used; after that each button press refreshes the win
 * count from the save, passes it on and then replaces the scene. Briefing and gallery are reached
 * through factories registered beforehand. Login presses go to m_login, which gets alert answers
 * and server replies back through the handlers at the end.
 */
#include "menus/MainMenuScene.h"

#include "menus/ImageButton.h"
#include "menus/SettingScene.h"
#include "online/GameServerRequest.h"
#include "online/RankingScene.h"
#include "startup/AppDelegate.h"
#include "startup/Constants.h"
#include "startup/SaveKeys.h"

#include "platform/actions/DelayTime.h"
#include "platform/actions/EaseSineOut.h"
#include "platform/actions/FadeIn.h"
#include "platform/actions/FadeTo.h"
#include "platform/actions/MoveTo.h"
#include "platform/actions/RepeatForever.h"
#include "platform/actions/RotateBy.h"
#include "platform/actions/ScaleTo.h"
#include "platform/actions/Sequence.h"
#include "platform/actions/Spawn.h"
#include "platform/core/Director.h"
#include "platform/core/Menu.h"
#include "platform/core/SpriteFrameCache.h"
#include "platform/core/TextureCache.h"
#include "platform/services/Alerts.h"
#include "platform/services/Audio.h"
#include "platform/services/Log.h"
#include "platform/services/Random.h"
#include "platform/services/SaveStore.h"

#include <cmath>

using namespace platform;

namespace {

constexpr const char* kSheet = "mainMenu.plist";
constexpr const char* kMusic = "20131007_graphic/02_cover/bg_2_menu.mp3";
constexpr int kLeftCloudTag = 101;
constexpr int kRightCloudTag = 102;

// The registered callbacks live in function-local statics, built on first use, so they can be set
// before any menu exists and outlast each one. Until a factory is set it is empty, and its button
// opens nothing.
MainMenuScene::SceneFactory& briefingFactory() {
    static MainMenuScene::SceneFactory factory;
    return factory;
}

MainMenuScene::SceneFactory& galleryFactory() {
    static MainMenuScene::SceneFactory factory;
    return factory;
}

std::function<void(int)>& winNumSink() {
    static std::function<void(int)> sink;
    return sink;
}

// Holds the count read at the latest button press. It is 0 until the first press of a run, even
// when the save already has wins.
int& loadedWins() {
    static int wins = 0;
    return wins;
}

// A sheet frame when the loaded sheets have it, else the image file of that name.
RefPtr<Sprite> picture(const std::string& name) {
    if (auto s = Sprite::createWithSpriteFrameName(name)) return s;
    return Sprite::create(name);
}

void addAt(Node* parent, const RefPtr<Sprite>& s, Vec2 at, int z) {
    if (!s) return;
    s->setPosition(at);
    parent->addChild(s, z);
}

} // namespace

void MainMenuScene::setBriefingFactory(SceneFactory factory) {
    briefingFactory() = std::move(factory);
}
void MainMenuScene::setGalleryFactory(SceneFactory factory) {
    galleryFactory() = std::move(factory);
}
void MainMenuScene::setWinNumSink(std::function<void(int)> sink) {
    winNumSink() = std::move(sink);
}
int MainMenuScene::loadedWinNum() {
    return loadedWins();
}

MainMenuScene::MainMenuScene() : m_login(this, this) {}

// When the layer cannot be built the result is still a scene, only an empty one, so callers get no
// null to test for.
RefPtr<Scene> MainMenuScene::scene() {
    RefPtr<Scene> scene = Scene::create();
    if (RefPtr<MainMenuScene> layer = create()) scene->addChild(layer);
    return scene;
}

RefPtr<MainMenuScene> MainMenuScene::create() {
    RefPtr<MainMenuScene> layer(new MainMenuScene());
    if (!layer->init()) return nullptr;
    return layer;
}

MainMenuScene::~MainMenuScene() {
    // The children go first because their sprites still use the sheet's frames and textures;
    // textures in use would survive the clean-up below.
    removeAllChildren();
    SpriteFrameCache::getInstance().removeSpriteFramesFromFile(kSheet);
    TextureCache::getInstance().removeUnusedTextures();
}

bool MainMenuScene::init() {
    Size win = Director::getInstance().getWinSize();
    const float w = win.width;
    const float h = win.height;
    setContentSize(win);

    m_alertKind = AlertKind::Quit;
    m_login.reset();
    // A password an earlier version kept in clear becomes a digest before anything sends it.
    (void)LoginFlow::storedPasswordDigest();

    Audio& audio = Audio::getInstance();
    audio.preloadBackgroundMusic(kMusic);
    audio.playBackgroundMusic(kMusic, true);

    // The 480-unit design sits in the middle of taller screens.
    setPosition(0, (h - 480) / 2);

    // Must come before the first picture() or ImageButton::create() call that names one of its
    // frames, since both fall back to an image file when no loaded sheet has the name.
    SpriteFrameCache::getInstance().addSpriteFramesWithFile(kSheet);

    addAt(this, picture("bg3.jpg"), {w / 2, h / 2}, 0);

    RefPtr<Node> ring = Node::create();
    // The ring's centre lies below the layout, so only its upper arc shows: a cloud 600 units out
    // passes its highest point at y = -120 + 600 = 480, the top of the design.
    ring->setPosition(w / 2, -120);
    addChild(ring, 0);
    // Turning this one node carries the clouds added to it later; a full turn takes 100 seconds.
    ring->runAction(RepeatForever::create(RotateBy::create(100, 360)));

    addAt(this, picture("bg1.png"), {w / 2, h / 2}, 2);
    if (RefPtr<Sprite> left = picture("cloud1.png")) {
        left->setTag(kLeftCloudTag);
        addAt(this, left, {50, 200}, 2);
    }
    if (RefPtr<Sprite> right = picture("cloud2.png")) {
        right->setTag(kRightCloudTag);
        addAt(this, right, {w - 60, 200}, 2);
    }

    // Creates a character above the top edge, where startAnimation picks it up. The returned
    // pointer does not own the sprite, the layer does; it is null when the image is missing, which
    // the animation tolerates.
    auto character = [&](const char* file, float x) -> Sprite* {
        RefPtr<Sprite> s = Sprite::create(file);
        if (!s) return nullptr;
        s->setScale(0.85f);
        addAt(this, s, {x, h + 100}, 3);
        return s.get();
    };
    m_gorilla = character("20131007_graphic/02_cover/gorilla.png", w / 2 - 60);
    m_fourEyes = character("20131007_graphic/02_cover/4eye.png", w / 2 - 45);
    m_girl = character("20131007_graphic/02_cover/girl.png", w / 2 + 90);
    m_isir = character("20131007_graphic/02_cover/isir.png", w / 2);

    addAt(this, Sprite::create("20131007_graphic/02_cover/logo_cn.png"), {w / 2 + 10, 400}, 4);

    if (RefPtr<Sprite> light = picture("mobile_light.png")) {
        light->setOpacity(150);
        light->setBlendAdditive(true);
        addAt(this, light, {w / 2 + w / 12, 211}, 10);
        // One blink lasts 0.4 seconds. It ends at opacity 150, the value set above, so the loop
        // repeats without a jump.
        light->runAction(RepeatForever::create(
            Sequence::create({FadeTo::create(0.2, 0), FadeTo::create(0.2, 150)})));
    }

    buildCloudRing(ring.get());
    // Needs the characters and the two tagged clouds to exist already, as it finds them through
    // the members and by tag.
    startAnimation();

    RefPtr<MenuItemSprite> start = ImageButton::create("20131007_graphic/02_cover/start_cn.png",
                                                       this, &MainMenuScene::onBtnClick);
    RefPtr<MenuItemSprite> gallery = ImageButton::create("20131007_graphic/02_cover/gallery_cn.png",
                                                         this, &MainMenuScene::onBtnClick);
    RefPtr<MenuItemSprite> ranking =
        ImageButton::create("ranking(chi).png", this, &MainMenuScene::onBtnClick);
    RefPtr<MenuItemSprite> setting = ImageButton::create("20131007_graphic/02_cover/setting_cn.png",
                                                         this, &MainMenuScene::onBtnClick);
    RefPtr<MenuItemSprite> login =
        ImageButton::create(m_login.buttonImage(), this, &MainMenuScene::onBtnClick);
    // Missing decoration is skipped, but one missing button fails the whole set-up, and create()
    // then returns null.
    if (!start || !gallery || !ranking || !setting || !login) return false;
    start->setPosition(w / 2, 115);
    // The outer buttons are equally far from the middle one at any width, w / 6 + 52 units. At w =
    // 320 the three sit at about 54.7, 160 and 265.3.
    gallery->setPosition(w / 3 - 52, 60);
    ranking->setPosition(w / 2, 60);
    setting->setPosition(2 * w / 3 + 52, 60);
    login->setPosition(0.9f * w, 120);
    login->setScale(0.6f);
    // These plain pointers serve to recognise the sender in onBtnClick. The menu created below
    // keeps the buttons alive after the local references end.
    m_startButton = start.get();
    m_galleryButton = gallery.get();
    m_rankingButton = ranking.get();
    m_settingButton = setting.get();
    m_loginButton = login.get();
    m_login.setLoginButton(m_loginButton);

    RefPtr<Menu> menu =
        Menu::create({start.get(), gallery.get(), ranking.get(), setting.get(), login.get()});
    menu->setAnchorPoint({0, 0});
    menu->setPosition(0, 0);
    addChild(menu, 99);

    // The back key calls its handler with a null sender, which onBtnClick could not match to a
    // button.
    setCallBack(this, &MainMenuScene::onBtnClick2);
    return true;
}

void MainMenuScene::buildCloudRing(Node* ring) {
    auto cloud = [&](const char* frame, float rotation, Vec2 at) {
        if (RefPtr<Sprite> s = picture(frame)) {
            s->setRotation(rotation);
            s->setPosition(at);
            ring->addChild(s, 1);
        }
    };
    // Each rotation matches the cloud's place, measured clockwise from the top of the ring: 90
    // goes with (600, 0) and -90 with (-600, 0). The table below follows the same rule.
    cloud("cloud11.png", 180, {0, -600});
    cloud("cloud11.png", 0, {0, 600});
    cloud("cloud8.png", 90, {600, 0});
    cloud("cloud8.png", -90, {-600, 0});

    struct Placed {
        const char* frame;
        float angle;
    };
    static const Placed kClouds[] = {
        {"cloud5.png", 60},   {"cloud6.png", 30},   {"cloud7.png", 45},   {"cloud9.png", 100},
        {"cloud10.png", 120}, {"cloud5.png", 140},  {"cloud6.png", 160},  {"cloud7.png", 200},
        {"cloud9.png", 220},  {"cloud10.png", 240}, {"cloud5.png", 250},  {"cloud6.png", 290},
        {"cloud7.png", 310},  {"cloud9.png", 320},  {"cloud10.png", 340},
    };
    for (const Placed& p : kClouds) {
        // The radius varies from 575 to 624, so the clouds do not form an exact circle. At 575 the
        // first entry, angle 60, lands near (498, 288).
        float r = 575.0f + static_cast<float>(Random::rand31() % 50);
        // Degrees are turned into radians with 3.14, as the picture was laid out.
        float rad = p.angle * 3.14f / 180.0f;
        cloud(p.frame, p.angle, {r * std::sin(rad), r * std::cos(rad)});
    }
}

void MainMenuScene::startAnimation() {
    Size win = Director::getInstance().getWinSize();
    const float w = win.width;
    auto drop = [](Sprite* s, double seconds, Vec2 to) {
        // The easing slows each fall towards its end. A character whose image was missing is
        // passed over.
        if (s) s->runAction(EaseSineOut::create(MoveTo::create(seconds, to)));
    };
    drop(m_gorilla, 0.8, {w / 2 - 110, 270});
    drop(m_fourEyes, 0.8, {w / 2 - 80, 200});
    drop(m_girl, 0.5, {w / 2 + 90, 220});
    drop(m_isir, 0.5, {w / 2, 230});
    for (int tag : {kLeftCloudTag, kRightCloudTag}) {
        if (Node* cloud = getChildByTag(tag)) {
            // Zero scale keeps the cloud out of sight during the 0.3 second delay; it then grows
            // and fades in together and is complete at 0.6 seconds.
            cloud->setScale(0);
            cloud->runAction(Sequence::create(
                {DelayTime::create(0.3),
                 Spawn::create({ScaleTo::create(0.3, 1.0f), FadeIn::create(0.3)})}));
        }
    }
}

void MainMenuScene::onEnterTransitionDidFinish() {
    LayerBase::onEnterTransitionDidFinish();
    // The screen that was left may have had large sheets: let them go now (frames first, so
    // that their textures are unused too).
    SpriteFrameCache::getInstance().removeUnusedSpriteFrames();
    TextureCache::getInstance().removeUnusedTextures();
}

void MainMenuScene::onBtnClick(Ref* sender) {
    Audio::getInstance().playEffect(AppDelegate::kButtonSound);
    Constants::getInstance()->init();
    SaveStore& store = SaveStore::getInstance();
    // The flag makes this run once per save: the first press starts the win count at 0, and later
    // presses leave the stored count alone.
    if (!store.getBoolForKey(SaveKeys::FirstPress)) {
        store.setBoolForKey(SaveKeys::FirstPress, true);
        store.setIntegerForKey(SaveKeys::WinNum, 0);
        (void)store.flush(); // a failed flush is logged and retried at the next one
    }
    // Read again at every press and handed to the sink before the sender is examined, so a screen
    // opened below is built with the current count already delivered.
    loadedWins() = store.getIntegerForKey(SaveKeys::WinNum);
    if (winNumSink()) winNumSink()(loadedWins());

    Director& director = Director::getInstance();
    if (sender == m_rankingButton) {
        if (RefPtr<RankingScene> next = RankingScene::create()) director.replaceScene(next);
    } else if (sender == m_settingButton) {
        if (RefPtr<SettingScene> next = SettingScene::create()) director.replaceScene(next);
    } else if (sender == m_galleryButton) {
        if (const SceneFactory& factory = galleryFactory()) {
            // Done before the factory runs, because clearing afterwards would also drop delegates
            // the new screen registers while it is being built.
            director.getTouchDispatcher().removeAllDelegates();
            if (RefPtr<Scene> next = factory()) director.replaceScene(next);
        }
    } else if (sender == m_startButton) {
        if (const SceneFactory& factory = briefingFactory())
            if (RefPtr<Scene> next = factory())
                director.replaceScene(next, SceneTransition::slideInFromBottom(0.2));
    } else if (sender == m_loginButton) {
        // Set before the press, which may open an alert: alertAnswered goes by this kind, and with
        // Quit still recorded an answer of 0 would end the game.
        if (!m_login.isLoggedIn()) m_alertKind = AlertKind::Login;
        m_login.pressLoginButton();
    }
}

// The alert's id is kept after the question is answered, so isOpen() and not the id alone tells
// whether it still stands.
void MainMenuScene::onBtnClick2(Ref*) {
    // One question at a time: pressing back again while it is open asks nothing new.
    if (m_quitAlertId && Alerts::getInstance().isOpen(m_quitAlertId)) return;
    m_alertKind = AlertKind::Quit;
    Alert quit;
    quit.title = "退出遊戲";
    quit.buttons = {"確定", "取消"};
    RefPtr<MainMenuScene> self(this);
    // The answer is tied to this alert, so a login message that opens on top of the question
    // (a late reply) can never turn "確定" into something else, nor a login answer into a quit.
    m_quitAlertId = Alerts::getInstance().show(quit, self, [](int index, const std::string&) {
        platform::log("alert button %d", index);
        if (index == 0) Director::getInstance().end();
    });
}

// The answer goes straight to m_login, whatever m_alertKind says by then. A back press in the
// meantime may change the kind to Quit without redirecting this answer.
void MainMenuScene::showLoginAlert(const Alert& alert) {
    m_alertKind = AlertKind::Login;
    RefPtr<MainMenuScene> self(this);
    Alerts::getInstance().show(
        alert, self, [this](int index, const std::string& text) { m_login.answer(index, text); });
}

// Unlike the callbacks tied to one alert, this goes by the kind recorded last, so m_alertKind must
// be set before opening an alert that is answered here.
void MainMenuScene::alertAnswered(int index, const std::string& text) {
    if (m_alertKind == AlertKind::Quit) {
        if (index == 0) Director::getInstance().end();
        return;
    }
    m_login.answer(index, text);
}

void MainMenuScene::submitLogin(const std::string&, const std::string&) {
    // A request that cannot be started is reported as Failed within this same call, so m_login can
    // receive onReply before submitLogin has returned. The name and password arguments are not
    // used here.
    if (!GameServerRequest::submitLogin(
            this, GameServerRequest::bind(this, &MainMenuScene::onHttpRequestCompleted)))
        m_login.onReply(GameServerRequest::LoginOutcome::Failed); // no server to ask
}

void MainMenuScene::onHttpRequestCompleted(platform::HttpClient*,
                                           platform::HttpResponse* response) {
    m_login.onReply(GameServerRequest::handleLoginReply(this, response));
}
