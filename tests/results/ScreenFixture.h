#pragma once

// The shared fixture of the result and gallery tests: the headless game with every asset name
// of the manifest present, the image-name rule the game installs at launch, the settings
// document's collection texts, and helpers to find and press what is on screen.

#include "../startup/GameFixture.h"
#include "ManifestAssets.h"

#include "gallery/CollectionEntry.h"
#include "startup/LocalisedNames.h"

#include "platform/core/Label.h"
#include "platform/core/Menu.h"
#include "platform/core/MenuItemSprite.h"
#include "platform/core/Scene.h"

#include <cmath>
#include <string>
#include <vector>

class ScreenFixture : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        platform::FileUtils::getInstance().setResourceRoot(manifest_assets::root());
        platform::Sprite::setNameRule([](const std::string& name, platform::Sprite::NameKind kind) {
            return kind == platform::Sprite::NameKind::File
                       ? imageFileForCurrentLanguage(name)
                       : frameCandidateForCurrentLanguage(name);
        });
        Constants::getInstance()->init();
        ASSERT_EQ(Constants::getInstance()->text("girl-en"), "About girl");
    }
    void TearDown() override {
        setCollectionWinCountSource(nullptr);
        GameFixture::TearDown();
    }

    // An empty save store, as on a fresh installation (the platform otherwise stays as it is).
    void freshStore() {
        const std::string path = m_root + "/store-" + std::to_string(++m_stores) + ".sqlite";
        ASSERT_TRUE(platform::SaveStore::getInstance().open(path));
    }
    int m_stores = 0;

    void setWins(int wins) {
        setCollectionWinCountSource([wins] { return wins; });
    }
    // nullptr: no saved language at all.
    void setLanguage(const char* language) {
        if (language) store().setStringForKey("Language", language);
    }

  public:
    static platform::Vec2 centreOf(const platform::Node* node) {
        platform::Rect box = node->boundingBox();
        platform::Vec2 local(box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2);
        return node->getParent()->convertToWorldSpace(local);
    }

    // The direct children of `parent` that are sprites showing `image`.
    static std::vector<platform::Sprite*> spritesShowing(const platform::Node* parent,
                                                         const std::string& image) {
        std::vector<platform::Sprite*> found;
        for (const auto& child : parent->getChildren())
            if (auto* sprite = dynamic_cast<platform::Sprite*>(child.get()))
                if (sprite->imageName() == image) found.push_back(sprite);
        return found;
    }
    static platform::Sprite* spriteShowing(const platform::Node* parent, const std::string& image) {
        auto found = spritesShowing(parent, image);
        return found.size() == 1 ? found.front() : nullptr;
    }
    static platform::Label* labelIn(const platform::Node* parent) {
        for (const auto& child : parent->getChildren())
            if (auto* label = dynamic_cast<platform::Label*>(child.get())) return label;
        return nullptr;
    }
    static int indexIn(const platform::Node* parent, const platform::Node* child) {
        const auto& children = parent->getChildren();
        for (size_t i = 0; i < children.size(); ++i)
            if (children[i].get() == child) return static_cast<int>(i);
        return -1;
    }
    // The image a button shows when not pressed.
    static std::string normalImage(const platform::MenuItemSprite* button) {
        auto* sprite = dynamic_cast<const platform::Sprite*>(button->getNormalImage());
        return sprite ? sprite->imageName() : std::string();
    }
    static std::string selectedImage(const platform::MenuItemSprite* button) {
        auto* sprite = dynamic_cast<const platform::Sprite*>(button->getSelectedImage());
        return sprite ? sprite->imageName() : std::string();
    }

  protected:
    void tapOn(const platform::Node* node) {
        ASSERT_NE(node, nullptr);
        platform::Vec2 at = centreOf(node);
        tap(at.x, at.y);
    }
    std::vector<std::string> sounds() { return platform::Audio::getInstance().takePlayedEffects(); }
    platform::Scene* running() { return platform::Director::getInstance().getRunningScene(); }
    // The class of the running screen: the scene's own, or that of its first child when the
    // scene only holds a layer.
    std::string runningScreen() {
        platform::Scene* scene = running();
        if (!scene) return "";
        if (std::string(scene->className()) != "Scene" || scene->getChildren().empty())
            return scene->className();
        return scene->getChildren().front()->className();
    }
    std::vector<std::string> requestUrls() {
        std::vector<std::string> urls;
        for (const auto& sent : platform::HttpClient::getInstance().takeSentRequests())
            urls.push_back(sent.url);
        return urls;
    }

  public:
    static bool contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
    static bool near(platform::Vec2 a, platform::Vec2 b) {
        return std::fabs(a.x - b.x) < 0.01f && std::fabs(a.y - b.y) < 0.01f;
    }
};
