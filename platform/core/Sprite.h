#pragma once

#include "platform/core/Node.h"
#include "platform/core/SpriteFrame.h"
#include "platform/core/Texture.h"

#include <functional>
#include <string>

namespace platform {

// An image on screen: a whole image file or a frame of a sprite sheet, centred on its
// position by default.
class Sprite : public Node {
  public:
    // Which creation asked for a name (the localised-name rule treats them differently).
    enum class NameKind { File, Frame };
    // Turns the name a screen asks for into the one to load. The original name is tried as
    // well when the changed one is not a frame of the cache, or not a loadable file (which is
    // then logged and recorded as a miss).
    using NameRule = std::function<std::string(const std::string& name, NameKind kind)>;
    static void setNameRule(NameRule rule);

    // A sprite of an image file loaded through the texture cache; null when it is missing.
    static RefPtr<Sprite> create(const std::string& imageFile);
    // A sprite of a frame of the loaded sheets; null (and a recorded miss) when there is none.
    static RefPtr<Sprite> createWithSpriteFrameName(const std::string& frameName);
    static RefPtr<Sprite> createWithSpriteFrame(SpriteFrame* frame);
    static RefPtr<Sprite> createWithTexture(Texture* texture);
    // An empty sprite (no image until one is set).
    static RefPtr<Sprite> create();

    Sprite();
    const char* className() const override { return "Sprite"; }

    // Shows the whole texture.
    void setTexture(Texture* texture);
    Texture* getTexture() const { return m_frame ? m_frame->texture() : nullptr; }
    // Shows a frame; the content size becomes the frame's.
    void setDisplayFrame(SpriteFrame* frame);
    void setSpriteFrame(SpriteFrame* frame) { setDisplayFrame(frame); }
    SpriteFrame* displayFrame() const { return m_frame.get(); }
    bool isFrameDisplayed(const SpriteFrame* frame) const { return m_frame.get() == frame; }
    // The file or frame name currently shown (empty for an empty sprite).
    const std::string& imageName() const;

    // The part of the texture drawn, in pixels (see SpriteFrame for rotation and offset).
    Rect getTextureRectInPixels() const { return m_frame ? m_frame->rectInPixels() : Rect(); }

    void setFlipX(bool flip) {
        if (flip != m_flipX) markSceneChanged();
        m_flipX = flip;
    }
    void setFlipY(bool flip) {
        if (flip != m_flipY) markSceneChanged();
        m_flipY = flip;
    }
    bool isFlipX() const { return m_flipX; }
    bool isFlipY() const { return m_flipY; }

  private:
    RefPtr<SpriteFrame> m_frame;
    bool m_flipX = false, m_flipY = false;
};

} // namespace platform
