/*
 * Builds a scene with one text label positioned at half the window's width and half its height,
 * and returns it as a plain Scene.
 */
#include "startup/PlaceholderScene.h"

#include "platform/core/Director.h"
#include "platform/core/Label.h"

platform::RefPtr<platform::Scene> PlaceholderScene::scene() {
    platform::RefPtr<PlaceholderScene> scene = platform::makeRef<PlaceholderScene>();
    platform::Size win = platform::Director::getInstance().getWinSize();
    platform::RefPtr<platform::Label> label = platform::Label::create("Puzzle Battle", "Arial", 24);
    label->setPosition(win.width / 2, win.height / 2);
    scene->addChild(label);
    return scene;
}
