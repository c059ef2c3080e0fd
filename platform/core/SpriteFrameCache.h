#pragma once

#include "platform/core/SpriteFrame.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace platform {

// Frames of the loaded sprite sheets by frame name. A sheet is a plist (read with libplist)
// whose metadata names its texture; loading a sheet twice is harmless.
class SpriteFrameCache {
  public:
    static SpriteFrameCache& getInstance();

    // Loads every frame of a sheet. False (with a log line and a recorded miss) when the plist
    // or its texture is missing or malformed; frames whose rectangle leaves the texture are
    // skipped with a log line.
    bool addSpriteFramesWithFile(const std::string& plist);
    // The frame of that name, or null. Looking up is not a miss: callers try names.
    SpriteFrame* getSpriteFrameByName(const std::string& name) const;
    // Removes the frames that came from this sheet.
    void removeSpriteFramesFromFile(const std::string& plist);
    void removeAllSpriteFrames();
    bool isSheetLoaded(const std::string& plist) const;

    // Limits on what a sheet may hold; a sheet beyond them is refused as malformed.
    static constexpr size_t kMaxPlistBytes = 4 * 1024 * 1024;
    static constexpr int kMaxPlistDepth = 32;
    static constexpr size_t kMaxFramesPerSheet = 8192;

  private:
    std::map<std::string, RefPtr<SpriteFrame>> m_frames;
    std::map<std::string, std::vector<std::string>> m_framesBySheet;
    // The sheet a frame name currently comes from: a later sheet may reuse a name, and removing
    // the earlier sheet must not take the newer frame with it.
    std::map<std::string, std::string> m_sheetOfFrame;
};

} // namespace platform
