#include "gallery/CollectionGalleryScene.h"

#include "menus/ImageButton.h"
#include "startup/AppDelegate.h"
#include "startup/Screens.h"

#include "platform/core/Director.h"
#include "platform/core/Label.h"
#include "platform/core/SpriteFrameCache.h"
#include "platform/core/TextureCache.h"
#include "platform/services/Audio.h"
#include "platform/services/Log.h"

#include <algorithm>
#include <cstdio>

using namespace platform;

namespace {

constexpr const char* kGallerySheet = "collectionGallery.plist";
constexpr const char* kPopupSheet = "collectionGalleryPopup.plist";
constexpr const char* kCharacterSheet = "character.plist";

// Where an entry's button sits: x = fractionOfWidth * W + dx, so the layout follows the
// screen width while y stays on the 480-unit frame.
struct ButtonPlace {
    const char* key;
    float fractionOfWidth;
    float dx;
    float y;
};
constexpr ButtonPlace kPlaces[] = {
    {"isir", 0.5f, 11, 195},  {"coffee", 0, 28, 368},   {"bear", 0, 36, 236},
    {"trophy", 1, -32, 111},  {"truck", 0.5f, 67, 350}, {"4eyes", 1, -94, 130},
    {"desk", 0, 65, 88},      {"egg", 0.5f, -45, 363},  {"cellphone", 1, -35, 195},
    {"cd", 0.5f, 29, 70},     {"girl", 0.5f, -67, 288}, {"convex", 0, 67, 356},
    {"monster", 1, -51, 259}, {"board", 0, 29, 310},    {"shield", 0, 26, 159},
    {"gorilla", 0, 84, 173},
};

// The groups besides isir's, in unlock order (also the order touches are switched in), each
// with its drawing order. cd and girl open together and share one group.
struct Group {
    const char* keys[2];
    int z;
};
constexpr Group kGroups[CollectionGalleryScene::kEntryGroups] = {
    {{"coffee", nullptr}, 6},  {{"bear", nullptr}, 7},      {{"trophy", nullptr}, 5},
    {{"truck", nullptr}, 3},   {{"4eyes", nullptr}, 4},     {{"desk", nullptr}, 8},
    {{"egg", nullptr}, 6},     {{"cellphone", nullptr}, 5}, {{"cd", "girl"}, 6},
    {{"convex", nullptr}, 5},  {{"monster", nullptr}, 5},   {{"board", nullptr}, 5},
    {{"shield", nullptr}, 10}, {{"gorilla", nullptr}, 4},
};
constexpr int kIsirZ = 5;
constexpr int kBackGroupZ = 3;
constexpr int kBackWordZ = 4;
constexpr float kEntryScale = 0.85f;

int catalogueIndex(const char* key) {
    const auto& catalogue = collectionCatalogue();
    for (size_t i = 0; i < catalogue.size(); ++i)
        if (std::string_view(catalogue[i].key) == key) return static_cast<int>(i);
    return -1;
}

// The sprite placed, or null when it could not be made.
Sprite* addSprite(Node* parent, const RefPtr<Sprite>& sprite, Vec2 centre, int z) {
    if (!sprite) return nullptr; // the creation has logged and recorded the miss
    sprite->setPosition(centre);
    parent->addChild(sprite.get(), z);
    return sprite.get();
}

std::string digitFrame(int digit) {
    char name[40];
    std::snprintf(name, sizeof name, "ranking_number%d.png", digit);
    return name;
}

} // namespace

RefPtr<CollectionGalleryScene> CollectionGalleryScene::create() {
    RefPtr<CollectionGalleryScene> gallery(new CollectionGalleryScene());
    if (!gallery->init()) return nullptr;
    return gallery;
}

RefPtr<Scene> CollectionGalleryScene::scene() {
    return create();
}

bool CollectionGalleryScene::init() {
    const Size win = Director::getInstance().getWinSize();
    m_width = win.width;
    m_height = win.height;
    // The layout is 480 units high; taller screens get it centred.
    m_content = Node::create();
    m_content->setPosition(0, (m_height - 480) / 2);
    addChild(m_content.get());
    Node* screen = m_content.get();

    (void)SpriteFrameCache::getInstance().addSpriteFramesWithFile(kGallerySheet);

    if (auto background = Sprite::create("02.png")) {
        background->setAnchorPoint({0, 0});
        background->setPosition(0, -60);
        background->setScale(0.85f);
        screen->addChild(background.get(), 0);
    }
    addSprite(screen, Sprite::createWithSpriteFrameName("collectiontext_bg.png"),
              {m_width - 70, 445}, 0);

    m_winCount = collectionWinCount();
    addProgressFigure();

    const auto& catalogue = collectionCatalogue();
    for (size_t i = 0; i < catalogue.size(); ++i) {
        auto button = ImageButton::create(catalogue[i].buttonImage, this,
                                          &CollectionGalleryScene::onBtnClick);
        if (!button) {
            logWarning(std::string("gallery: no image for the button of ") + catalogue[i].key);
            continue;
        }
        for (const ButtonPlace& place : kPlaces)
            if (std::string_view(place.key) == catalogue[i].key)
                button->setPosition(place.fractionOfWidth * m_width + place.dx, place.y);
        button->setScale(kEntryScale);
        m_entryButtons[i] = button;
    }

    addSprite(screen, Sprite::create("20131007_graphic/backtext_cn.png"), {70, 450}, kBackWordZ);

    m_backButton = ImageButton::create("back_up.png", this, &CollectionGalleryScene::onBtnClick);
    if (!m_backButton) {
        // Without its back button the screen would have no way out but the back key.
        logError("gallery: no back button; the gallery is not shown");
        return false;
    }
    if (auto pressed = Sprite::createWithSpriteFrameName("back_down.png"))
        m_backButton->setSelectedImage(pressed.get());
    m_backButton->setPosition(70, 450);
    m_backGroup = addGroup({m_backButton.get()}, kBackGroupZ);

    if (MenuItemSprite* isir = m_entryButtons[catalogueIndex("isir")].get()) {
        m_isirGroup = addGroup({isir}, kIsirZ);
        m_placed.push_back("isir");
    }

    setClickDelegate(this, m_backButton.get());
    Unlock();
    return true;
}

void CollectionGalleryScene::addProgressFigure() {
    // Past twelve wins the figure stays at 12 of 12; a tens digit of 0 is drawn as well.
    const int shown = std::clamp(m_winCount, 0, kCollectionWinsTotal);
    const float w = m_width;
    Node* screen = m_content.get();
    addSprite(screen, Sprite::createWithSpriteFrameName("ranking_numberdivid.png"), {w - 70, 445},
              1);
    addSprite(screen, Sprite::createWithSpriteFrameName(digitFrame(shown / 10)), {w - 120, 445}, 1);
    addSprite(screen, Sprite::createWithSpriteFrameName(digitFrame(shown % 10)), {w - 97, 445}, 1);
    addSprite(screen, Sprite::createWithSpriteFrameName(digitFrame(1)), {w - 45, 445}, 1);
    addSprite(screen, Sprite::createWithSpriteFrameName(digitFrame(2)), {w - 22, 445}, 1);
}

RefPtr<Menu> CollectionGalleryScene::addGroup(const std::vector<MenuItem*>& buttons, int z) {
    RefPtr<Menu> group = Menu::createWithArray(buttons);
    group->setAnchorPoint({0, 0});
    group->setPosition(0, 0);
    m_content->addChild(group.get(), z);
    return group;
}

void CollectionGalleryScene::Unlock() {
    const int w = m_winCount;
    if (w <= 0) return;
    for (int t = 1; t <= kCollectionWinsTotal && w >= t; ++t) {
        for (int g = 0; g < kEntryGroups; ++g) {
            const Group& group = kGroups[g];
            const int first = catalogueIndex(group.keys[0]);
            if (collectionCatalogue()[first].opensAt != t || m_entryGroups[g]) continue;
            std::vector<MenuItem*> buttons;
            for (const char* key : group.keys) {
                if (!key) continue;
                if (MenuItemSprite* button = m_entryButtons[catalogueIndex(key)].get()) {
                    buttons.push_back(button);
                    m_placed.push_back(key);
                }
            }
            m_entryGroups[g] = addGroup(buttons, group.z);
        }
    }
}

void CollectionGalleryScene::setGroupsEnabled(bool enabled) {
    // Back group, isir group, then the entry groups in unlock order; absent ones are skipped.
    if (m_backGroup) m_backGroup->setEnabled(enabled);
    if (m_isirGroup) m_isirGroup->setEnabled(enabled);
    for (const RefPtr<Menu>& group : m_entryGroups)
        if (group) group->setEnabled(enabled);
}

void CollectionGalleryScene::setTouchEnableFalse() {
    setGroupsEnabled(false);
}

void CollectionGalleryScene::setTouchEnableTrue() {
    setGroupsEnabled(true);
}

void CollectionGalleryScene::showDetail() {
    // Only one popup at a time: a second one replaces the first.
    if (m_popup) m_popup->removeFromParent();
    m_shownEntry = nullptr;

    SpriteFrameCache& frames = SpriteFrameCache::getInstance();
    // The buttons on screen keep the frames they already show.
    frames.removeSpriteFramesFromFile(kGallerySheet);
    (void)frames.addSpriteFramesWithFile(kPopupSheet);
    (void)frames.addSpriteFramesWithFile(kCharacterSheet);

    setTouchEnableFalse();

    m_popup = ColorLayer::create(Color4B(0, 0, 0, 127), m_width, m_height + 100);
    m_popup->setPosition(0, -50);
    m_content->addChild(m_popup.get(), kPopupZ);

    addSprite(m_popup.get(), Sprite::createWithSpriteFrameName("paper_collection.png"),
              {m_width / 2, 250}, 0);

    m_closeButton = ImageButton::create("btn_close.png", this, &CollectionGalleryScene::onBtnClick);
    if (m_closeButton) {
        if (auto pressed = Sprite::createWithSpriteFrameName("btn_close_inverse.png"))
            m_closeButton->setSelectedImage(pressed.get());
        m_closeButton->setPosition(m_width - 27, 430);
        RefPtr<Menu> group = Menu::createWithArray({m_closeButton.get()});
        group->setAnchorPoint({0, 0});
        group->setPosition(0, 0);
        m_popup->addChild(group.get(), kCloseGroupZ);
    } else {
        // The back key still leaves; touches on the gallery come back so the player is not
        // stuck behind a popup that cannot be closed.
        logWarning("gallery: no close button for the detail popup");
        m_popup->removeFromParent();
        m_popup = nullptr;
        setTouchEnableTrue();
    }
}

void CollectionGalleryScene::fillDetail(const CollectionEntry& entry) {
    m_shownEntry = &entry;
    const float w = m_width;
    const float h = m_height;
    Node* popup = m_popup.get();
    addSprite(popup,
              Sprite::createWithSpriteFrameName(entry.isCharacter() ? "characollection_cn.png"
                                                                    : "itemcollection_cn.png"),
              {w / 2, h / 2 + 128}, 0);
    Sprite* picture =
        addSprite(popup, Sprite::createWithSpriteFrameName(entry.picture), {w / 2, h / 2 + 60}, 0);
    // Item names sit 10 units lower than character names.
    Sprite* name = addSprite(popup, Sprite::create(entry.nameImage),
                             {w / 2, entry.isCharacter() ? h / 2 : h / 2 - 10}, 0);
    auto label = Label::create(entry.description(), "Helvetica-Bold", 16, Size(247, 120),
                               TextHAlignment::Left);
    label->setPosition(160, 154);
    label->setColor(Color3B(139, 90, 0));
    popup->addChild(label.get(), 0);
    // The name and the picture follow the screen's middle while the text stays put: on a
    // shorter screen they come down over the top of the text's box.
    label->keepTextClearOf({name, picture});
}

int CollectionGalleryScene::entryIndexOf(const Ref* sender) const {
    if (!sender) return -1;
    for (size_t i = 0; i < m_entryButtons.size(); ++i)
        if (m_entryButtons[i].get() == sender) return static_cast<int>(i);
    return -1;
}

void CollectionGalleryScene::onBtnClick(Ref* sender) {
    // On the way out (the back button, then the back key before the change): nothing more.
    if (m_leaving) return;
    Audio::getInstance().playEffect(AppDelegate::kButtonSound);
    if (sender && sender == m_backButton.get()) {
        m_leaving = true;
        Director& director = Director::getInstance();
        // Nothing on this screen may answer a touch while it waits to be replaced.
        director.getTouchDispatcher().removeAllDelegates();
        SpriteFrameCache::getInstance().removeSpriteFramesFromFile(kGallerySheet);
        (void)Screens::show(ScreenId::MainMenu);
        return;
    }
    if (sender && m_closeButton && sender == m_closeButton.get()) {
        // The popup goes with everything in it; the button lives until this handler returns.
        RefPtr<Ref> keep(m_closeButton.get());
        m_popup->removeFromParent();
        m_popup = nullptr;
        m_closeButton = nullptr;
        m_shownEntry = nullptr;
        setTouchEnableTrue();
        return;
    }
    const int index = entryIndexOf(sender);
    if (index < 0) return;
    showDetail();
    if (m_popup) fillDetail(collectionCatalogue()[index]);
}

std::vector<std::string> CollectionGalleryScene::placedEntryKeys() const {
    return m_placed;
}

MenuItemSprite* CollectionGalleryScene::entryButton(const std::string& key) const {
    const int index = catalogueIndex(key.c_str());
    return index < 0 ? nullptr : m_entryButtons[index].get();
}

Menu* CollectionGalleryScene::groupOf(const std::string& key) const {
    if (key == "isir") return m_isirGroup.get();
    for (int g = 0; g < kEntryGroups; ++g)
        for (const char* k : kGroups[g].keys)
            if (k && key == k) return m_entryGroups[g].get();
    return nullptr;
}

CollectionGalleryScene::~CollectionGalleryScene() {
    removeAllChildren();
    SpriteFrameCache& frames = SpriteFrameCache::getInstance();
    frames.removeSpriteFramesFromFile(kGallerySheet);
    frames.removeSpriteFramesFromFile(kPopupSheet);
    TextureCache::getInstance().removeUnusedTextures();
}
