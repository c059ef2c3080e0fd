#pragma once

#include "platform/core/SpriteFrame.h"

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

private:
    std::map<std::string, RefPtr<SpriteFrame>> m_frames;
    std::map<std::string, std::vector<std::string>> m_framesBySheet;
};

} // namespace platform
