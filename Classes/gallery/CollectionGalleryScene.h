#pragma once

#include "gallery/CollectionEntry.h"
#include "menus/SceneBase.h"

#include "platform/core/ColorLayer.h"
#include "platform/core/Menu.h"
#include "platform/core/MenuItemSprite.h"
#include "platform/core/Sprite.h"

#include <array>
#include <string>
#include <vector>

// The collection gallery: one picture-button for each unlocked entry over a fixed background,
// the progress figure (wins out of 12) and a back button. An entry's button opens a detail
// popup with its heading, picture, written name and description.
class CollectionGalleryScene : public SceneBase {
  public:
    // Button groups on screen besides the back and isir groups, in unlock order.
    static constexpr int kEntryGroups = 14;
    static constexpr int kPopupZ = 98;
    static constexpr int kCloseGroupZ = 99;

    // A new gallery, set up; null when set-up fails. The gallery is a screen of its own.
    static platform::RefPtr<CollectionGalleryScene> create();
    // The same screen as a scene, for the callers that open screens through factories.
    static platform::RefPtr<platform::Scene> scene();

    const char* className() const override { return "CollectionGalleryScene"; }

    // Entry buttons open their detail popup, close closes it, back (and the back key) returns
    // to a new main menu; every press plays the button sound.
    void onBtnClick(platform::Ref* sender) override;
    // Opens an empty detail popup and switches the gallery's buttons off.
    void showDetail();
    // Touch handling off / on for every button group on screen.
    void setTouchEnableFalse();
    void setTouchEnableTrue();
    // Places the groups of the entries the win count has opened (isir is placed by set-up).
    void Unlock();

    // --- what is on screen ---
    // Everything the gallery shows hangs from this node, raised on screens taller than the
    // 480-unit layout (the director owns the scene's own position for its transitions).
    platform::Node* content() const { return m_content.get(); }
    int winCount() const { return m_winCount; }
    // Keys of the entries whose buttons are on screen, in the order they were placed.
    std::vector<std::string> placedEntryKeys() const;
    // The button of an entry (created for all sixteen, on screen only once placed), or null.
    platform::MenuItemSprite* entryButton(const std::string& key) const;
    // The group holding an entry's button, or null while it is not on screen.
    platform::Menu* groupOf(const std::string& key) const;
    platform::Menu* backGroup() const { return m_backGroup.get(); }
    platform::MenuItemSprite* backButton() const { return m_backButton.get(); }
    // The open detail popup and its close button, or null.
    platform::ColorLayer* popup() const { return m_popup.get(); }
    platform::MenuItemSprite* closeButton() const { return m_closeButton.get(); }
    // The entry whose popup is open, or null (also for an empty popup).
    const CollectionEntry* shownEntry() const { return m_shownEntry; }

  protected:
    CollectionGalleryScene() = default;
    ~CollectionGalleryScene() override;

  private:
    bool init();
    void addProgressFigure();
    // A group of its own at (0, 0), anchored at its lower-left corner.
    platform::RefPtr<platform::Menu> addGroup(const std::vector<platform::MenuItem*>& buttons,
                                              int z);
    void setGroupsEnabled(bool enabled);
    void fillDetail(const CollectionEntry& entry);
    // Index in the catalogue of the entry button `sender`, or -1.
    int entryIndexOf(const platform::Ref* sender) const;

    float m_width = 320;
    float m_height = 480;
    int m_winCount = 0;
    bool m_leaving = false;
    platform::RefPtr<platform::Node> m_content;
    std::array<platform::RefPtr<platform::MenuItemSprite>, kCollectionEntries> m_entryButtons;
    platform::RefPtr<platform::Menu> m_backGroup;
    platform::RefPtr<platform::Menu> m_isirGroup;
    std::array<platform::RefPtr<platform::Menu>, kEntryGroups> m_entryGroups;
    std::vector<std::string> m_placed;
    platform::RefPtr<platform::MenuItemSprite> m_backButton;
    platform::RefPtr<platform::ColorLayer> m_popup;
    platform::RefPtr<platform::MenuItemSprite> m_closeButton;
    const CollectionEntry* m_shownEntry = nullptr;
};
