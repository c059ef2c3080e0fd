/*
 * Wraps a whole texture in a frame named after it, and converts a frame's untrimmed pixel size to
 * design units.
 */
#include "platform/core/SpriteFrame.h"

#include "platform/core/ContentScale.h"

namespace platform {

RefPtr<SpriteFrame> SpriteFrame::createWithTexture(RefPtr<Texture> texture) {
    if (!texture) return nullptr;
    const float w = static_cast<float>(texture->pixelsWide());
    const float h = static_cast<float>(texture->pixelsHigh());
    // Copied before the texture is moved into the frame, which leaves this pointer empty.
    std::string name = texture->name();
    auto frame =
        makeRef<SpriteFrame>(std::move(texture), Rect(0, 0, w, h), false, Vec2(0, 0), Size(w, h));
    frame->setName(std::move(name));
    return frame;
}

Size SpriteFrame::contentSize() const {
    const float scale = contentScaleFactor();
    return {m_originalSize.width / scale, m_originalSize.height / scale};
}

} // namespace platform
