#include "menus/introScene.h"

#include "platform/actions/MoveBy.h"
#include "platform/core/Director.h"
#include "platform/services/Audio.h"
#include "platform/services/Log.h"
#include "platform/services/SaveStore.h"
#include "startup/SaveKeys.h"

#include <string>

bool touchBool = true;

namespace {

const char* const kMusic = "20131007_graphic/09_intro/bg_1_intro.mp3";
const char* const kStepKey = "dtMove";
constexpr float kStepInterval = 0.1f;

// Ticks of dtMove since the front picture last brightened; program-wide like touchBool.
int g_brightenCounter = 0;

introScene::SceneFactory& nextSceneFactory() {
    static introScene::SceneFactory factory;
    return factory;
}

platform::RefPtr<platform::Scene> makeNextScene() {
    if (const introScene::SceneFactory& factory = nextSceneFactory()) {
        if (platform::RefPtr<platform::Scene> next = factory()) return next;
    }
    return platform::Scene::create();
}

platform::RefPtr<platform::Sprite> loadSprite(const std::string& file) {
    platform::RefPtr<platform::Sprite> sprite = platform::Sprite::create(file);
    if (!sprite) platform::logWarning("intro: missing image " + file);
    return sprite;
}

} // namespace

void introScene::setNextSceneFactory(SceneFactory factory) {
    nextSceneFactory() = std::move(factory);
}

void introScene::resetForTesting() {
    touchBool = true;
    g_brightenCounter = 0;
    nextSceneFactory() = nullptr;
}

platform::RefPtr<platform::Scene> introScene::scene() {
    platform::RefPtr<introScene> layer = create();
    if (!layer) return makeNextScene();
    platform::RefPtr<platform::Scene> scene = platform::Scene::create();
    scene->addChild(layer.get());
    return scene;
}

platform::RefPtr<introScene> introScene::create() {
    platform::RefPtr<introScene> layer = platform::makeRef<introScene>();
    if (!layer->init()) return nullptr;
    return layer;
}

bool introScene::init() {
    platform::SaveStore& store = platform::SaveStore::getInstance();
    platform::Audio& audio = platform::Audio::getInstance();

    // The saved switches take effect here, for this music and everything played after it.
    audio.setBackgroundMusicVolume(store.getStringForKey(SaveKeys::Music) == "1" ? 1.0f : 0.0f);
    audio.setEffectsVolume(store.getStringForKey(SaveKeys::Sound) == "1" ? 1.0f : 0.0f);

    const bool chinese = store.getStringForKey(SaveKeys::Language) == "1";
    const std::string dir = "20131007_graphic/09_intro/";
    m_bg = loadSprite(dir + "bg.png");
    m_skip = loadSprite(dir + (chinese ? "skip_cn.png" : "skip_en.png"));
    m_frnt = loadSprite(dir + "frnt.png");
    m_txt1 = loadSprite(dir + (chinese ? "cn_txt_01.png" : "eng_txt_01.png"));
    m_txt2 = loadSprite(dir + (chinese ? "cn_txt_02.png" : "eng_txt_02.png"));
    if (!m_bg || !m_skip || !m_frnt || !m_txt1 || !m_txt2) return false;

    audio.preloadBackgroundMusic(kMusic);
    audio.playBackgroundMusic(kMusic, true);

    setTouchEnabled(true);

    // No shift for tall screens: the picture keeps its place and the extra room is above it.
    const float w = platform::Director::getInstance().getWinSize().width;
    m_bg->setPosition(160, 300);
    m_bg->setScale(0.85f);
    addChild(m_bg.get(), 0);

    m_skip->setPosition(160, 150);
    m_skip->setScale(0.85f);
    addChild(m_skip.get(), 0);

    m_frnt->setPosition(160, 300);
    m_frnt->setScale(0.85f);
    m_frnt->setColor({0, 0, 0});
    addChild(m_frnt.get(), 0);

    // The texts start wholly below the bottom edge, the second hanging under the first.
    m_txt1->setAnchorPoint({0.5f, 1.0f});
    m_txt1->setPosition(w / 2 + w / 25, 0);
    m_txt1->setScale(0.9f);
    addChild(m_txt1.get(), 0);

    m_txt2->setAnchorPoint({0.5f, 1.0f});
    m_txt2->setPosition(w / 2 + w / 25, -(m_txt1->getContentSize().height * m_txt1->getScale()));
    m_txt2->setScale(m_txt1->getScale());
    addChild(m_txt2.get(), 0);

    // The text art is pixel lettering; smoothing would blur it while it scrolls.
    if (platform::Texture* t = m_txt1->getTexture()) t->setAliasTexParameters();
    if (platform::Texture* t = m_txt2->getTexture()) t->setAliasTexParameters();

    schedule(&introScene::dtMove, kStepKey, kStepInterval);
    return true;
}

void introScene::dtMove(float) {
    // Each step lasts as long as the tick, so the text rises steadily at 50 units a second.
    m_txt1->runAction(platform::MoveBy::create(kStepInterval, {0, 5}));
    m_txt2->runAction(platform::MoveBy::create(kStepInterval, {0, 5}));

    const platform::Color3B c = m_frnt->getColor();
    if (c.r + 0.7 < 255 && g_brightenCounter == 2) {
        m_frnt->setColor({static_cast<uint8_t>(c.r + 1), static_cast<uint8_t>(c.g + 1),
                          static_cast<uint8_t>(c.b + 1)});
        g_brightenCounter = 0;
    }

    const float winHeight = platform::Director::getInstance().getWinSize().height;
    const float endY =
        m_txt1->getContentSize().height + m_txt2->getContentSize().height + winHeight * 0.5f;
    if (m_txt1->getPositionY() > endY) {
        // The picture may still be partly dark here; the story does not wait for it.
        endIntro();
        return;
    }

    ++g_brightenCounter;
}

void introScene::registerWithTouchDispatcher() {
    platform::Director::getInstance().getTouchDispatcher().addTargetedDelegate(this, 1, true);
}

bool introScene::onTouchBegan(platform::Touch*) {
    return true;
}

void introScene::onTouchEnded(platform::Touch*) {
    if (!touchBool) return;
    touchBool = false;
    endIntro();
}

void introScene::endIntro() {
    platform::Audio::getInstance().stopBackgroundMusic();
    unschedule(kStepKey);
    setTouchEnabled(false);
    platform::Director::getInstance().replaceScene(makeNextScene());
}
