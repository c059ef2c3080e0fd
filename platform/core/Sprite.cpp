/*
 * Builds sprites from image files, textures or sheet frames and keeps what each one shows as a
 * single frame reference. The name-based factories pass the name through the optional,
 * process-wide name rule first, and they return null when nothing is found. Whatever the source,
 * the picture ends up in setDisplayFrame: a bare texture is wrapped in a frame covering it whole,
 * so texture, name and size come from the frame.
 */
#include "platform/core/Sprite.h"

#include "platform/core/SpriteFrameCache.h"
#include "platform/core/TextureCache.h"
#include "platform/services/AssetMisses.h"
#include "platform/services/Log.h"

namespace platform {

namespace {
Sprite::NameRule& nameRule() {
    static Sprite::NameRule rule;
    return rule;
}
} // namespace

void Sprite::setNameRule(NameRule rule) {
    nameRule() = std::move(rule);
}

Sprite::Sprite() {
    setAnchorPoint({0.5f, 0.5f});
}

RefPtr<Sprite> Sprite::create() {
    return makeRef<Sprite>();
}

RefPtr<Sprite> Sprite::create(const std::string& imageFile) {
    const std::string name = nameRule() ? nameRule()(imageFile, NameKind::File) : imageFile;
    // The texture cache logs and records the miss itself.
    TextureCache& cache = TextureCache::getInstance();
    RefPtr<Texture> texture = cache.addImage(name);
    // A missing translated image shows the original, as frames do: a button in the other
    // language beats a screen without its way out.
    if (!texture && name != imageFile) texture = cache.addImage(imageFile);
    if (!texture) return nullptr;
    return createWithTexture(texture.get());
}

RefPtr<Sprite> Sprite::createWithTexture(Texture* texture) {
    if (!texture) return nullptr;
    auto sprite = makeRef<Sprite>();
    sprite->setTexture(texture);
    return sprite;
}

RefPtr<Sprite> Sprite::createWithSpriteFrameName(const std::string& frameName) {
    SpriteFrameCache& cache = SpriteFrameCache::getInstance();
    SpriteFrame* frame = nullptr;
    if (nameRule()) {
        // A changed name that is no frame is passed over quietly; only a failed lookup of the
        // original name below is recorded.
        const std::string changed = nameRule()(frameName, NameKind::Frame);
        if (changed != frameName) frame = cache.getSpriteFrameByName(changed);
    }
    if (!frame) frame = cache.getSpriteFrameByName(frameName);
    if (!frame) {
        logWarning("sprite frame not found: " + frameName);
        AssetMisses::record("frame", frameName);
        return nullptr;
    }
    return createWithSpriteFrame(frame);
}

RefPtr<Sprite> Sprite::createWithSpriteFrame(SpriteFrame* frame) {
    if (!frame) return nullptr;
    auto sprite = makeRef<Sprite>();
    sprite->setDisplayFrame(frame);
    return sprite;
}

void Sprite::setTexture(Texture* texture) {
    if (!texture) return;
    // Showing the same whole texture again keeps the current frame. A frame that shows just 64x64
    // of a 256x256 texture fails the rectangle test and is replaced.
    if (m_frame && m_frame->texture() == texture &&
        m_frame->rectInPixels() == Rect(0, 0, static_cast<float>(texture->pixelsWide()),
                                        static_cast<float>(texture->pixelsHigh())))
        return;
    setDisplayFrame(SpriteFrame::createWithTexture(RefPtr<Texture>(texture)).get());
}

void Sprite::setDisplayFrame(SpriteFrame* frame) {
    // Null is ignored, so this cannot empty a sprite that already has an image.
    if (!frame || frame == m_frame.get()) return;
    markSceneChanged();
    m_frame = frame;
    setContentSizeInternal(frame->contentSize());
}

const std::string& Sprite::imageName() const {
    // The result is a reference, so an empty sprite needs a string that outlives the call.
    static const std::string none;
    return m_frame ? m_frame->name() : none;
}

} // namespace platform
