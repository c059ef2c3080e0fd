#pragma once

#include "platform/core/MenuItemSprite.h"
#include "platform/core/Sprite.h"

#include <string>

// The game's push button: one image (a loaded sprite-sheet frame, else an image file) shown
// as is, and enlarged by a fifth around the same centre while pressed.
class ImageButton {
  public:
    // Pressing calls handler on target with the button as the sender. Null when the image
    // exists neither as a frame nor as a file.
    template <class T>
    static platform::RefPtr<platform::MenuItemSprite> create(const std::string& file, T* target,
                                                             void (T::*handler)(platform::Ref*)) {
        return create(file,
                      [target, handler](platform::Ref* sender) { (target->*handler)(sender); });
    }
    static platform::RefPtr<platform::MenuItemSprite> create(const std::string& file,
                                                             platform::MenuItem::Callback callback);

    // One image of a button: the frame of that exact name when a loaded sheet has it,
    // otherwise the image file (both through the localised-name rule).
    static platform::RefPtr<platform::Sprite> makeImage(const std::string& file);
};
