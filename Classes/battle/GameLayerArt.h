#pragma once

// Small picture helpers of the battle screen: sprites that stay usable when an image is
// missing, placement, and the frame animations of the figures and enemies.

#include "platform/actions/Action.h"
#include "platform/core/Node.h"
#include "platform/core/Sprite.h"

#include <string>
#include <vector>

namespace battleart {

// A sprite of an image file / a sheet frame; an empty sprite when the image is missing (the
// platform records the miss), so the battle's logic never meets a null picture.
platform::RefPtr<platform::Sprite> file(const std::string& name);
platform::RefPtr<platform::Sprite> frame(const std::string& name);
// Puts the sprite at (x, y) into parent at z and returns it.
platform::RefPtr<platform::Sprite>
place(platform::Node* parent, platform::RefPtr<platform::Sprite> sprite, float x, float y, int z);

// Frame animations of image files: forever, or once.
platform::RefPtr<platform::Action> loop(const std::vector<std::string>& frames, double delay);
platform::RefPtr<platform::Action> once(const std::vector<std::string>& frames, double delay);

extern const std::vector<std::string> fightEffectFrames;
extern const std::vector<std::string> playerAttackFrames;
extern const std::vector<std::string> playerDeathFrames;
std::vector<std::string> enemyIdleFrames(int id);
std::vector<std::string> enemyAttackFrames(int id);
std::vector<std::string> enemyDeathFrames(int id);

} // namespace battleart
