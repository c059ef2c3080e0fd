#include "battle/GameLayer.h"

#include "platform/core/Director.h"
#include "platform/core/SpriteFrameCache.h"
#include "platform/core/TextureCache.h"
#include "startup/Constants.h"

bool shieldTouch = true;
bool kaiguan = false;

namespace {
GameLayer* s_sharedGame = nullptr;
// Battle layers alive; a retry builds the new battle before the old one is destroyed, so the
// sheets may only go with the last of them.
int s_liveLayers = 0;
const char* const kPuzzleSheet = "newPuzzle.plist";
} // namespace

GameLayer::GameLayer() {
    ++s_liveLayers;
}

GameLayer::~GameLayer() {
    if (s_sharedGame == this) s_sharedGame = nullptr;
    removeAllChildren();
    if (--s_liveLayers == 0) {
        platform::SpriteFrameCache::getInstance().removeSpriteFramesFromFile(kPuzzleSheet);
        platform::TextureCache::getInstance().removeUnusedTextures();
    }
}

platform::RefPtr<GameLayer> GameLayer::create() {
    platform::RefPtr<GameLayer> layer(new GameLayer());
    if (!layer->init()) return nullptr;
    return layer;
}

platform::RefPtr<platform::Scene> GameLayer::scene() {
    auto layer = create();
    if (!layer) return nullptr;
    auto scene = platform::Scene::create();
    scene->addChild(layer.get());
    s_sharedGame = layer.get();
    return scene;
}

GameLayer* GameLayer::sharedGame() {
    return s_sharedGame;
}

bool GameLayer::init() {
    tutorialOpen = false;
    hintShown = false;
    hints.clear();
    roundTime = Constants::getInstance()->time;
    timeLeft = roundTime;

    // The battle is drawn for a 320 x 480 frame; a taller screen gets it centred.
    setPosition(getPositionX(), (getContentSize().height - 480) / 2);

    // A missing sheet leaves the tiles blank but the board still plays; the cache logs it.
    (void)platform::SpriteFrameCache::getInstance().addSpriteFramesWithFile(kPuzzleSheet);

    setTouchEnabled(true);
    initGame();
    onStarting();
    return true;
}

void GameLayer::registerWithTouchDispatcher() {
    // Priority 1 and swallowing: the board keeps its touches from the layers behind it,
    // while menus (which register earlier numbers) still get theirs first.
    platform::Director::getInstance().getTouchDispatcher().addTargetedDelegate(this, 1, true);
}

void GameLayer::playerNumerical(Gem* gem) {
    if (!kaiguan || !gem) return;
    const int type = gem->getTag();
    if (type == 4 || type == 5)
        def += defRate;
    else
        atk += atkRate;
}

void GameLayer::replaceRole(int combo) {
    replaceRoleCalls.push_back(combo);
}

void GameLayer::jiaocheng() {
    if (tutorialPage > 6) tutorialOpen = false;
}
