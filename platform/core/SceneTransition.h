#pragma once

namespace platform {

// How a replacement scene arrives: at once, or sliding in from off-screen over a duration.
struct SceneTransition {
    enum class Kind { None, SlideInFromBottom, SlideInFromLeft };
    Kind kind = Kind::None;
    double duration = 0;

    static SceneTransition none() { return {}; }
    static SceneTransition slideInFromBottom(double seconds) {
        return {Kind::SlideInFromBottom, seconds};
    }
    static SceneTransition slideInFromLeft(double seconds) {
        return {Kind::SlideInFromLeft, seconds};
    }
};

} // namespace platform
