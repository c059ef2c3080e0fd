#pragma once

#include <SDL.h>

#include <string>

namespace platform::sdl {

// What is on the renderer's target right now (call before presenting), as a new ARGB8888
// surface the caller frees; null with *error set on failure.
SDL_Surface* readFrame(SDL_Renderer* renderer, std::string* error);

// Writes what is on the renderer's target as a PNG. False with *error set on failure; a file
// that could not be written completely is removed rather than left half-written.
[[nodiscard]] bool saveScreenshot(SDL_Renderer* renderer, const std::string& path,
                                  std::string* error);
// Writes a picture as a PNG the same way (the surface stays the caller's).
[[nodiscard]] bool savePicture(SDL_Surface* picture, const std::string& path, std::string* error);

} // namespace platform::sdl
