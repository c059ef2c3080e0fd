/*
 * Sets up the screen shown before a battle and decides what its buttons, the back key and touches
 * do. scene() wraps the layer from create(), whose init() picks the enemy, lays out pictures and
 * text, and builds the menu from whichever buttons could be made. m_tutorialOpen divides the
 * input: while it is set, button presses are ignored and a finished touch turns a page. Page
 * changes pass through jiaocheng(), which also closes the tutorial and clears the flag.
 */
#include "briefing/BossInfoScene.h"

#include "battle/GameLayer.h"
#include "menus/ImageButton.h"
#include "startup/AppDelegate.h"
#include "startup/Constants.h"
#include "startup/SaveKeys.h"

#include "platform/core/Director.h"
#include "platform/core/Label.h"
#include "platform/core/SpriteFrameCache.h"
#include "platform/core/Touch.h"
#include "platform/services/Audio.h"
#include "platform/services/Log.h"
#include "platform/services/Random.h"
#include "platform/services/SaveStore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kSheet = "enemyInfo.plist";

// Title image of each enemy id (index 0 unused).
constexpr const char* kTitleFiles[] = {"", "companyownabc_cn.png", "businessabc_cn.png",
                                       "inspectorabc_cn.png"};

// The static inside the function is built on first use, so a factory can be plugged in even during
// static initialisation of another source file.
BossInfoScene::SceneFactory& mainMenuFactory() {
    static BossInfoScene::SceneFactory factory;
    return factory;
}

// An empty factory and a factory that returns null end the same way, in a plain scene, so callers
// need no check of their own.
platform::RefPtr<platform::Scene> makeMainMenu() {
    const BossInfoScene::SceneFactory& factory = mainMenuFactory();
    platform::RefPtr<platform::Scene> menu = factory ? factory() : nullptr;
    return menu ? menu : platform::Scene::create();
}

// The pattern must hold exactly one int conversion, since nothing checks it against the argument.
// Results longer than 95 characters are cut off.
std::string formatted(const char* pattern, int value) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

} // namespace

void BossInfoScene::setMainMenuFactory(SceneFactory factory) {
    mainMenuFactory() = std::move(factory);
}

// When the layer cannot be created the scene is still returned, just without a briefing in it.
platform::RefPtr<platform::Scene> BossInfoScene::scene() {
    auto scene = platform::Scene::create();
    if (auto layer = create()) scene->addChild(layer.get());
    return scene;
}

// init() is virtual; the one here has a single exit and returns true, so null comes only from an
// override that fails.
platform::RefPtr<BossInfoScene> BossInfoScene::create() {
    platform::RefPtr<BossInfoScene> layer(new BossInfoScene());
    if (!layer->init()) return nullptr;
    return layer;
}

bool BossInfoScene::init() {
    m_tutorialOpen = false;
    const platform::Size win = platform::Director::getInstance().getWinSize();
    const float w = win.width;
    // The layout is 480 units high; taller screens get it centred.
    setPosition(getPositionX(), (win.height - 480) / 2);

    // A missing sheet leaves the frames out; the cache logs and records it.
    (void)platform::SpriteFrameCache::getInstance().addSpriteFramesWithFile(kSheet);

    if (auto background = platform::Sprite::createWithSpriteFrameName("target_background.png")) {
        background->setAnchorPoint({0, 0});
        background->setPosition(0, -60);
        background->setScale(0.85f);
        addChild(background.get());
    }

    // Every visit draws anew, so the same enemy may come twice in a row.
    m_enemyId = platform::Random::rand31() % 3 + 1;

    // The table and the draw belong together: ids run from 1 to 3. A random 7 gives 7 % 3 + 1 = 2,
    // hence "businessabc_cn.png" here, the frame "enemy2-1.png" and the text key "enemyinfo_2_ch"
    // or "enemyinfo_2_en".
    if (auto title = platform::Sprite::create(kTitleFiles[m_enemyId])) {
        title->setPosition(w / 2, 415);
        addChild(title.get());
    }
    if (auto portrait =
            platform::Sprite::createWithSpriteFrameName(formatted("enemy%d-1.png", m_enemyId))) {
        portrait->setPosition(w / 2, 330);
        portrait->setScale(0.5f);
        addChild(portrait.get());
    }
    if (auto caption = platform::Sprite::createWithSpriteFrameName("txt_target_cn.png")) {
        caption->setPosition(w / 2, 210);
        addChild(caption.get());
    }

    // Button centres follow the screen width: at 320 they lie near x = 62, 165 and 268. Each
    // button gets an icon at y 92 and a written caption at y 50, added to the layer and not to the
    // button, so moving a button means moving both.
    m_backButton = makeButton("btn_tag_yellow.png", "btn_tag_yellow_push.png", {w / 3 - 45, 65});
    addCaption(platform::Sprite::createWithSpriteFrameName("btn_icon_back.png"), {w / 3 - 50, 92});
    addCaption(platform::Sprite::create("20131007_graphic/backtext_cn.png"), {w / 3 - 50, 50});

    m_instructionButton =
        makeButton("btn_tag_yellow.png", "btn_tag_yellow_push.png", {w / 2 + 5, 65});
    addCaption(platform::Sprite::createWithSpriteFrameName("btn_icon_instruction.png"),
               {w / 2 + 5, 92});
    addCaption(
        platform::Sprite::create("20131007_graphic/05_instruction/btn_text_instruction_cn.png"),
        {w / 2 + 2, 50});

    m_goButton = makeButton("btn_tag_pink.png", "btn_tag_pink_push.png", {2 * (w / 3) + 55, 65});
    addCaption(platform::Sprite::create("20131007_graphic/09_intro/btn_icon_next.png"),
               {2 * (w / 3) + 55, 92});
    addCaption(platform::Sprite::createWithSpriteFrameName("btn_go_cn.png"),
               {2 * (w / 3) + 55, 50});

    platform::SaveStore& store = platform::SaveStore::getInstance();
    // Only "2" selects English; a missing or different value gives the Chinese text.
    const bool english = store.getStringForKey(SaveKeys::Language) == "2";
    const std::string textKey =
        formatted(english ? "enemyinfo_%d_en" : "enemyinfo_%d_ch", m_enemyId);
    const std::string& text = Constants::getInstance()->text(textKey);

    // The battle reads the enemy from here when it is set up.
    store.setIntegerForKey(SaveKeys::LastEnemyID, m_enemyId);

    auto label = platform::Label::create(text, "Helvetica-Bold", 12, platform::Size(247, 120),
                                         platform::TextHAlignment::Left);
    label->setPosition(170, 120);
    label->setColor(platform::Color3B(139, 90, 0));
    addChild(label.get());

    // A button whose image was missing is null and is left out, so the menu works with the
    // remaining ones.
    std::vector<platform::MenuItem*> items;
    for (platform::MenuItemSprite* button :
         {m_backButton.get(), m_instructionButton.get(), m_goButton.get()})
        if (button) items.push_back(button);
    m_menu = platform::Menu::createWithArray(items);
    // With anchor and position at zero, the button centres count from the layer's origin, as the
    // captions' positions do.
    m_menu->setAnchorPoint({0, 0});
    m_menu->setPosition(0, 0);
    addChild(m_menu.get(), kButtonsZ);
    // The buttons stand over the lower part of the text's box: the text keeps above them.
    label->keepTextClearOf({m_backButton.get(), m_instructionButton.get(), m_goButton.get()});

    setTouchEnabled(true);
    setCallBack(this, &BossInfoScene::onBtnClick2);
    return true;
}

platform::RefPtr<platform::MenuItemSprite>
BossInfoScene::makeButton(const char* normal, const char* pressed, platform::Vec2 centre) {
    // All three buttons share one handler, which tells them apart by comparing the sender with the
    // members.
    auto button = ImageButton::create(normal, this, &BossInfoScene::onBtnClick);
    if (!button) {
        platform::logWarning(std::string("briefing: no image for button ") + normal);
        return nullptr;
    }
    // The sheet has a drawn pressed look; it replaces the enlarged copy.
    if (auto pushed = platform::Sprite::createWithSpriteFrameName(pressed))
        button->setSelectedImage(pushed.get());
    button->setPosition(centre);
    return button;
}

// kCaptionZ lies above the menu's kButtonsZ and below kTutorialZ, so captions show on the buttons
// but are covered by a tutorial page.
void BossInfoScene::addCaption(platform::RefPtr<platform::Sprite> sprite, platform::Vec2 centre) {
    if (!sprite) return; // the creation already logged and recorded the miss
    sprite->setPosition(centre);
    addChild(sprite.get(), kCaptionZ);
}

void BossInfoScene::registerWithTouchDispatcher() {
    // Priority 1 and swallowing: the menu's buttons (priority -128) still see their touches
    // first, everything else on the screen belongs to the tutorial.
    platform::Director::getInstance().getTouchDispatcher().addTargetedDelegate(this, 1, true);
}

void BossInfoScene::onBtnClick(platform::Ref* sender) {
    if (m_tutorialOpen) return;
    platform::Audio::getInstance().playEffect(AppDelegate::kButtonSound);
    platform::Director& director = platform::Director::getInstance();
    // The test for a null sender matters: a button that could not be made is null too and would
    // otherwise match it.
    if (sender && sender == m_backButton.get()) {
        director.replaceScene(makeMainMenu());
    } else if (sender && sender == m_goButton.get()) {
        // The battle is built before this scene is given up, so on failure the player stays on the
        // briefing. It relies on init() having saved the enemy id already.
        auto battle = GameLayer::scene();
        if (!battle) {
            platform::logError("briefing: the battle could not be set up");
            return;
        }
        director.replaceScene(battle, platform::SceneTransition::slideInFromBottom(0.2));
    } else if (sender && sender == m_instructionButton.get()) {
        m_tutorialOpen = true;
        m_tutorialPage = 1;
        jiaocheng(1);
    }
}

void BossInfoScene::onBtnClick2(platform::Ref*) {
    platform::Director::getInstance().replaceScene(makeMainMenu());
}

// Does not touch m_tutorialPage; callers set it themselves. Closing removes only the image tagged
// 6, which suffices because touches advance one page at a time, so 7 follows 6.
void BossInfoScene::jiaocheng(int page) {
    if (page > kTutorialPages) {
        removeChildByTag(kTutorialPages);
        m_tutorialImage = nullptr;
        m_tutorialOpen = false;
        return;
    }
    // The previous page may be the one before or after, or the same one again, so every page tag
    // is cleared.
    for (int tag = 1; tag <= kTutorialPages; ++tag)
        removeChildByTag(tag);
    m_tutorialImage =
        platform::Sprite::create(formatted("20131007_graphic/08_tutorial/tutorial%d_cn.png", page));
    // A missing page still turns: the player can page on and close the tutorial.
    if (!m_tutorialImage) return;
    m_tutorialImage->setScale(0.85f);
    m_tutorialImage->setPosition(160, 240);
    addChild(m_tutorialImage.get(), kTutorialZ, page);
}

// Claims the touch even with the tutorial closed, and keeps the start point that onTouchEnded
// measures from.
bool BossInfoScene::onTouchBegan(platform::Touch* touch) {
    m_touchStart = convertToNodeSpace(touch->getLocation());
    return true;
}

void BossInfoScene::onTouchEnded(platform::Touch* touch) {
    if (!m_tutorialOpen) return;
    const platform::Vec2 end = convertToNodeSpace(touch->getLocation());
    // Fractions are dropped, so a drag of 0.8 counts as 0 and, like a plain tap or a drag to the
    // left, turns forward; 12.4 becomes 12 and turns back, stopping at page 1.
    const int dx = static_cast<int>(std::trunc(end.x - m_touchStart.x));
    if (dx > 0)
        m_tutorialPage = std::max(1, m_tutorialPage - 1);
    else
        ++m_tutorialPage;
    // Going forward from page 6 passes 7, which closes the tutorial; the field stays at 7 until
    // the instruction button resets it to 1.
    jiaocheng(m_tutorialPage);
}
