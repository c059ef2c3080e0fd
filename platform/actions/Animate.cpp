/*
 * Turns progress into a frame number counted across all loops and changes the sprite only when
 * that number changes. startWithTarget notes the sprite and its current frame, and stop puts that
 * frame back if the animation asks for it. On a node that is not a sprite, the time runs but
 * nothing is shown.
 */
#include "platform/actions/Animate.h"

#include "platform/core/Sprite.h"

#include <cmath>

namespace platform {

RefPtr<Animate> Animate::create(RefPtr<Animation> animation) {
    if (!animation) return nullptr;
    return makeRef<Animate>(std::move(animation));
}

Animate::Animate(RefPtr<Animation> animation)
    : ActionInterval(animation->getDuration()), m_animation(std::move(animation)) {}

void Animate::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_sprite = dynamic_cast<Sprite*>(target);
    m_original = m_sprite ? m_sprite->displayFrame() : nullptr;
    m_shown = -1;
}

void Animate::update(double t) {
    const auto& frames = m_animation->getFrames();
    if (!m_sprite || frames.empty()) return;
    const long perLoop = static_cast<long>(frames.size());
    const long total = perLoop * static_cast<long>(m_animation->getLoops());
    if (total == 0) return;
    const double delay = m_animation->getDelayPerUnit();
    // The last frame serves for t of 1 and for a zero delay. With 4 frames of 0.1 s and 2 loops, t
    // = 0.625 is 0.5 s, so index 5, which shows frame 1.
    long index = total - 1;
    if (t < 1.0 && delay > 0)
        index = std::min(total - 1,
                         static_cast<long>(std::floor((t * m_duration + kTimeEpsilon) / delay)));
    if (index == m_shown) return;
    m_shown = index;
    m_sprite->setDisplayFrame(frames[static_cast<size_t>(index % perLoop)].get());
}

void Animate::stop() {
    if (m_sprite && m_original && m_animation->getRestoreOriginalFrame())
        m_sprite->setDisplayFrame(m_original.get());
    m_sprite = nullptr;
    m_original.reset();
    ActionInterval::stop();
}

RefPtr<Action> Animate::clone() const {
    return makeRef<Animate>(m_animation);
}

} // namespace platform
