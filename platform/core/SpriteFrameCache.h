#pragma once

#include "platform/core/SpriteFrame.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace platform {

// Frames of the loaded sprite sheets by frame name. A sheet is a plist (read with libplist)
// whose metadata names its texture; loading a sheet twice is harmless.
//
// A sheet is loaded or dropped as a whole, and every frame name of a loaded sheet resolves: when
// two sheets hold the same name the newer one's frame is shown, and dropping the newer sheet
// gives the name back to the older one (several screens ship their own "back_up.png").
class SpriteFrameCache {
  public:
    static SpriteFrameCache& getInstance();

    // Loads every frame of a sheet. False (with a log line and a recorded miss) when the plist
    // or its texture is missing or malformed; frames whose rectangle leaves the texture are
    // skipped with a log line.
    bool addSpriteFramesWithFile(const std::string& plist);
    // The frame of that name, or null. Looking up is not a miss: callers try names.
    SpriteFrame* getSpriteFrameByName(const std::string& name) const;
    // Drops this sheet; names it shared with a sheet still loaded resolve to that sheet's frame.
    void removeSpriteFramesFromFile(const std::string& plist);
    // Drops the sheets none of whose frames is used outside the cache (memory of the screens
    // that were left). Their textures become unused too, for TextureCache::removeUnusedTextures.
    void removeUnusedSpriteFrames();
    void removeAllSpriteFrames();
    bool isSheetLoaded(const std::string& plist) const;

    // Limits on what a sheet may hold; a sheet beyond them is refused as malformed.
    static constexpr size_t kMaxPlistBytes = 4 * 1024 * 1024;
    static constexpr int kMaxPlistDepth = 32;
    static constexpr size_t kMaxFramesPerSheet = 8192;

  private:
    void dropSheet(const std::string& plist);

    // Each sheet's frames by name; a sheet owns its frames (and through them its texture).
    std::map<std::string, std::map<std::string, RefPtr<SpriteFrame>>> m_sheets;
    // For each frame name, the loaded sheets that hold it, oldest first: the last one wins.
    std::map<std::string, std::vector<std::string>> m_sheetsOfName;
};

} // namespace platform
