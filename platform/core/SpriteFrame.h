#pragma once

#include "platform/core/Geometry.h"
#include "platform/core/Texture.h"

#include <string>

namespace platform {

// A rectangle of a sheet's texture. Rect, offset and original size are in pixels, as the
// sheet's plist gives them; a rotated frame is stored turned 90 degrees clockwise in the sheet.
class SpriteFrame : public Ref {
  public:
    SpriteFrame(RefPtr<Texture> texture, Rect rectInPixels, bool rotated, Vec2 offsetInPixels,
                Size originalSizeInPixels)
        : m_texture(std::move(texture)), m_rect(rectInPixels), m_rotated(rotated),
          m_offset(offsetInPixels), m_originalSize(originalSizeInPixels) {}

    // The frame's name in its sheet, or the image file's name for a whole-texture frame; this
    // is what a sprite showing the frame reports as its image.
    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }
    // A frame covering a whole image file (frame animations of image files use these).
    static RefPtr<SpriteFrame> createWithTexture(RefPtr<Texture> texture);

    Texture* texture() const { return m_texture.get(); }
    const Rect& rectInPixels() const { return m_rect; }
    bool isRotated() const { return m_rotated; }
    Vec2 offsetInPixels() const { return m_offset; }
    Size originalSizeInPixels() const { return m_originalSize; }
    // The untrimmed size in design units (what a sprite of this frame measures).
    Size contentSize() const;

  private:
    std::string m_name;
    RefPtr<Texture> m_texture;
    Rect m_rect;
    bool m_rotated;
    Vec2 m_offset;
    Size m_originalSize;
};

} // namespace platform
