#include "startup/ScreenWiring.h"

#include "menus/MainMenuScene.h"
#include "menus/introScene.h"
#include "startup/AppDelegate.h"

void wireScreens()
{
    AppDelegate::setFirstSceneFactory([] { return introScene::scene(); });
    introScene::setNextSceneFactory([] { return MainMenuScene::scene(); });
}
