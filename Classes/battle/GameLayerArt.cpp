/*
 * Turns picture names into sprites and frame animations for the battle screen. The name lists in
 * the second half are what loop and once expect; both pass them through one local helper, and loop
 * only adds the endless repeat. The fixed lists are built once at program start, the lists by
 * enemy id anew on each call.
 */
#include "battle/GameLayerArt.h"

#include "platform/actions/Animate.h"
#include "platform/actions/Animation.h"
#include "platform/actions/RepeatForever.h"

#include <cstdio>

namespace battleart {

namespace {
// A pattern with a single %d uses a and ignores b. Names longer than 63 characters are cut to fit
// the buffer.
std::string numbered(const char* pattern, int a, int b = 0) {
    char name[64];
    std::snprintf(name, sizeof name, pattern, a, b);
    return name;
}

platform::RefPtr<platform::Animate> animate(const std::vector<std::string>& frames, double delay) {
    auto animation = platform::Animation::create();
    for (const std::string& name : frames)
        (void)animation->addSpriteFrameWithFileName(name); // a missing frame is recorded
    animation->setDelayPerUnit(delay);
    return platform::Animate::create(animation);
}
} // namespace

platform::RefPtr<platform::Sprite> file(const std::string& name) {
    auto sprite = platform::Sprite::create(name);
    return sprite ? sprite : platform::Sprite::create();
}

platform::RefPtr<platform::Sprite> frame(const std::string& name) {
    auto sprite = platform::Sprite::createWithSpriteFrameName(name);
    return sprite ? sprite : platform::Sprite::create();
}

// The sprite is used unchecked, so it must not be null; file and frame meet this with their empty
// fallback.
platform::RefPtr<platform::Sprite>
place(platform::Node* parent, platform::RefPtr<platform::Sprite> sprite, float x, float y, int z) {
    sprite->setPosition(x, y);
    parent->addChild(sprite.get(), z);
    return sprite;
}

platform::RefPtr<platform::Action> loop(const std::vector<std::string>& frames, double delay) {
    return platform::RepeatForever::create(animate(frames, delay));
}

platform::RefPtr<platform::Action> once(const std::vector<std::string>& frames, double delay) {
    return animate(frames, delay);
}

// A const at namespace scope is local to its file by default; the extern declarations in the
// included header make these lists visible elsewhere.
const std::vector<std::string> fightEffectFrames = {"fx_fight1.png", "fx_fight2.png",
                                                    "fx_fight3.png", "fx_fight4.png"};
const std::vector<std::string> playerAttackFrames = {
    "isir_cut_attack0001.png", "isir_cut_attack0002.png", "isir_cut_attack0003.png",
    "isir_cut_attack0004.png", "isir_cut_attack0005.png"};
const std::vector<std::string> playerDeathFrames = {"isir-06.png", "isir-07.png", "isir-08.png",
                                                    "isir-09.png", "isir-10.png"};

std::vector<std::string> enemyIdleFrames(int id) {
    return {numbered("enemy%d-00.png", id), numbered("enemy%d-00(1).png", id)};
}

// For id 2 this gives enemy2_cut_attack0001.png to enemy2_cut_attack0006.png.
std::vector<std::string> enemyAttackFrames(int id) {
    std::vector<std::string> frames;
    for (int k = 1; k <= 6; ++k)
        frames.push_back(numbered("enemy%d_cut_attack000%d.png", id, k));
    // The third enemy's last attack picture is kept under another enemy's name.
    if (id == 3) frames.back() = "enemy6_cut_attack0005.png";
    return frames;
}

std::vector<std::string> enemyDeathFrames(int id) {
    std::vector<std::string> frames;
    for (int k = 3; k <= 8; ++k)
        frames.push_back(numbered("enemy%d-0%d.png", id, k));
    return frames;
}

} // namespace battleart
