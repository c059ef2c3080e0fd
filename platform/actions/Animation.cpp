/*
 * Builds the frame list that Animate plays, from ready frames, whole image files or named sheet
 * frames. Each way ends in addSpriteFrame, which drops null, so the duration counts real frames
 * only. A failed lookup returns false and leaves the list as it was.
 */
#include "platform/actions/Animation.h"

#include "platform/core/SpriteFrameCache.h"
#include "platform/core/TextureCache.h"
#include "platform/services/AssetMisses.h"
#include "platform/services/Log.h"

namespace platform {

RefPtr<Animation> Animation::create() {
    return makeRef<Animation>();
}

// Null entries are skipped: 5 entries with one null, at 0.1 s and one loop, last 0.4 s.
RefPtr<Animation> Animation::createWithSpriteFrames(std::vector<RefPtr<SpriteFrame>> frames,
                                                    double delayPerFrame, unsigned loops) {
    auto animation = makeRef<Animation>();
    for (auto& f : frames)
        animation->addSpriteFrame(f.get());
    animation->setDelayPerUnit(delayPerFrame);
    animation->setLoops(loops);
    return animation;
}

void Animation::addSpriteFrame(SpriteFrame* frame) {
    if (frame) m_frames.emplace_back(frame);
}

bool Animation::addSpriteFrameWithFileName(const std::string& imageFile) {
    RefPtr<Texture> texture = TextureCache::getInstance().addImage(imageFile);
    if (!texture) return false;
    addSpriteFrame(SpriteFrame::createWithTexture(texture).get());
    return true;
}

bool Animation::addSpriteFrameWithName(const std::string& frameName) {
    SpriteFrame* frame = SpriteFrameCache::getInstance().getSpriteFrameByName(frameName);
    if (!frame) {
        logWarning("sprite frame not found: " + frameName);
        AssetMisses::record("frame", frameName);
        return false;
    }
    addSpriteFrame(frame);
    return true;
}

} // namespace platform
