// The battle layer's life: creation, the set-up in its order, and leaving the battle.
#include "battle/GameLayer.h"
#include "battle/BattleRecorder.h"

#include "platform/core/Director.h"
#include "platform/core/SpriteFrameCache.h"
#include "platform/core/TextureCache.h"
#include "platform/services/Audio.h"
#include "startup/Constants.h"

bool shieldTouch = true;
bool returnTouch = true;
bool kaiguan = false;
bool bool_1 = false;
bool bool_eye = true;
bool bool_girl = true;
bool bool_gorilla = true;
bool clock_10_bool = true;
float time_help = 0;
int AD = 0;

int GameLayer::winNum = 0;

namespace {
GameLayer* s_sharedGame = nullptr;
// Battle layers alive; a retry builds the new battle before the old one is destroyed, so the
// sheets may only go with the last of them.
int s_liveLayers = 0;
const char* const kSheets[] = {"battleGamePlay.plist", "battleResult.plist", "newPuzzle.plist"};

const char* const kMusic = "20131007_graphic/08_game_battle/bg_3_battle.mp3";
const char* const kEffects[] = {
    "20131007_graphic/08_game_battle/sfx_4_game-play_puzzle.mp3",
    "20131007_graphic/08_game_battle/sfx_5_game-play_special.mp3",
    "20131007_graphic/08_game_battle/sfx_5_game-play_time-over.mp3",
    "20131007_graphic/07_winlose/sfx_2_game-result_lose.mp3",
    "20131007_graphic/07_winlose/sfx_3_game-result_win.mp3",
};
} // namespace

GameLayer::GameLayer() {
    ++s_liveLayers;
}

GameLayer::~GameLayer() {
    BattleRecorder::battleGone(*this);
    if (s_sharedGame == this) s_sharedGame = nullptr;
    removeAllChildren();
    if (--s_liveLayers == 0) {
        for (const char* sheet : kSheets)
            platform::SpriteFrameCache::getInstance().removeSpriteFramesFromFile(sheet);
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
    // First of all: the seed of the battle's tiles and rolls, and the globals it starts from.
    BattleRecorder::battleCreated(*this);
    platform::Audio& audio = platform::Audio::getInstance();
    audio.stopBackgroundMusic();
    audio.preloadBackgroundMusic(kMusic);
    audio.playBackgroundMusic(kMusic, true);
    for (const char* effect : kEffects)
        audio.preloadEffect(effect);

    firstRound = true;
    tutorialOpen = false;
    hintShown = false;
    hints.clear();
    const Constants* constants = Constants::getInstance();
    roundTime = constants->time;

    // The battle is drawn for a 320 x 480 frame; a taller screen gets it centred.
    setPosition(getPositionX(), (getContentSize().height - 480) / 2);

    makeResultBuilder();

    // A missing sheet leaves its pictures out but the battle still plays; the cache logs it.
    for (const char* sheet : kSheets)
        (void)platform::SpriteFrameCache::getInstance().addSpriteFramesWithFile(sheet);
    buildStaticLayout();

    random_enemy();

    timeLeft = roundTime;
    round = 1;
    atk = def = 0;
    atkRate = defRate = 1;
    enemyAtk = enemyDef = 0;
    playerHp = constants->hp;
    enemyHp1 = constants->enemyHp[1];
    enemyHp2 = constants->enemyHp[2];
    enemyHp3 = constants->enemyHp[3];
    m_resultDecided = false;
    shieldTouch = true;
    returnTouch = true;
    bool_1 = false;
    bool_eye = bool_girl = bool_gorilla = true;
    kaiguan = false;
    clock_10_bool = true;
    time_help = 0;
    retiredFigures.clear();

    refreshClock();

    setTouchEnabled(true);
    initGame();

    setCallBack(this, &GameLayer::onBtnClick2);

    onStarting();

    showReady(1);
    shieldTouch = false;
    if (pauseButton) pauseButton->setEnabled(false);
    schedule(&GameLayer::gameTimer_ready, "gameTimer_ready", 1.8f);
    return true;
}

void GameLayer::onEnter() {
    LayerBase::onEnter();
    BattleRecorder::battleEntered(*this);
    // A first board without a move tells so once the battle is on screen.
    showPendingNoMoveBoxes();
}

void GameLayer::onExit() {
    BattleRecorder::battleLeft(*this);
    LayerBase::onExit();
}

void GameLayer::registerWithTouchDispatcher() {
    // Priority 1 and swallowing: the board keeps its touches from the layers behind it,
    // while menus (which register earlier numbers) still get theirs first.
    platform::Director::getInstance().getTouchDispatcher().addTargetedDelegate(this, 1, true);
}

void GameLayer::alertAnswered(int index, const std::string&) {
    if (index == 0) platform::Director::getInstance().end();
}
