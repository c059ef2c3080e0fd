#pragma once

namespace platform::sdl {

// Where a window goes and how big it is, in the desktop's coordinates (points).
struct WindowPlacement {
    int x = 0, y = 0, width = 0, height = 0;
    bool fullscreen = false;
};

} // namespace platform::sdl
