#pragma once

#include "platform/core/Geometry.h"
#include "platform/core/Texture.h"

namespace platform {

// A rectangle of a sheet's texture. Rect, offset and original size are in pixels, as the
// sheet's plist gives them; a rotated frame is stored turned 90 degrees clockwise in the sheet.
class SpriteFrame : public Ref {
public:
    SpriteFrame(RefPtr<Texture> texture, Rect rectInPixels, bool rotated, Vec2 offsetInPixels,
                Size originalSizeInPixels)
        : m_texture(std::move(texture)), m_rect(rectInPixels), m_rotated(rotated),
          m_offset(offsetInPixels), m_originalSize(originalSizeInPixels) {}

    Texture* texture() const { return m_texture.get(); }
    const Rect& rectInPixels() const { return m_rect; }
    bool isRotated() const { return m_rotated; }
    Vec2 offsetInPixels() const { return m_offset; }
    Size originalSizeInPixels() const { return m_originalSize; }
    // The untrimmed size in design units (what a sprite of this frame measures).
    Size contentSize() const;

private:
    RefPtr<Texture> m_texture;
    Rect m_rect;
    bool m_rotated;
    Vec2 m_offset;
    Size m_originalSize;
};

} // namespace platform
