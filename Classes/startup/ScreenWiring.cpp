/*
 * Gathers the links between screens in one place by handing out small lambdas. Each lambda puts
 * off its scene() call until it is run, so registering one builds no scene.
 */
#include "startup/ScreenWiring.h"

#include "battle/GameLayer.h"
#include "briefing/BossInfoScene.h"
#include "gallery/CollectionGalleryScene.h"
#include "menus/MainMenuScene.h"
#include "menus/introScene.h"
#include "startup/AppDelegate.h"
#include "startup/Screens.h"

void registerScreens() {
    Screens::set(ScreenId::MainMenu, [] { return MainMenuScene::scene(); });
    Screens::set(ScreenId::Briefing, [] { return BossInfoScene::scene(); });
    Screens::set(ScreenId::Battle, [] { return GameLayer::scene(); });
}

void wireScreens() {
    registerScreens();
    AppDelegate::setFirstSceneFactory([] { return introScene::scene(); });
    introScene::setNextSceneFactory([] { return MainMenuScene::scene(); });
    MainMenuScene::setBriefingFactory([] { return BossInfoScene::scene(); });
    MainMenuScene::setGalleryFactory([] { return CollectionGalleryScene::scene(); });
    BossInfoScene::setMainMenuFactory([] { return MainMenuScene::scene(); });
    // A running battle goes into its pause overlay when the app leaves the screen.
    AppDelegate::setBackgroundHook([] {
        // When sharedGame() gives null the hook does nothing.
        if (GameLayer* battle = GameLayer::sharedGame()) battle->showPause();
    });
    // GameLayer::winNum is static, so the count can be handed over before a battle object exists.
    MainMenuScene::setWinNumSink([](int wins) { GameLayer::winNum = wins; });
}
