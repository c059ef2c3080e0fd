#include "menus/ImageButton.h"

#include "platform/core/Sprite.h"
#include "platform/core/SpriteFrameCache.h"

platform::RefPtr<platform::Sprite> ImageButton::makeImage(const std::string& file) {
    // The exact name decides between frame and file; the English form is the creation
    // operations' business.
    if (platform::SpriteFrameCache::getInstance().getSpriteFrameByName(file))
        return platform::Sprite::createWithSpriteFrameName(file);
    return platform::Sprite::create(file);
}

platform::RefPtr<platform::MenuItemSprite>
ImageButton::create(const std::string& file, platform::MenuItem::Callback callback) {
    platform::RefPtr<platform::Sprite> normal = makeImage(file);
    platform::RefPtr<platform::Sprite> pressed = makeImage(file);
    if (!normal || !pressed) return nullptr;
    // Menu items place their images by the lower-left corner, so the enlarged copy is pulled
    // back by a tenth of its size on each axis to stay centred on the normal one.
    platform::Size size = pressed->getContentSize();
    pressed->setScale(1.2f);
    pressed->setPosition(-0.1f * size.width, -0.1f * size.height);
    return platform::MenuItemSprite::create(normal.get(), pressed.get(), nullptr,
                                            std::move(callback));
}
