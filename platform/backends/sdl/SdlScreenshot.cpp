/*
 * Captures the renderer's current target into a surface and writes surfaces out as PNG files.
 * saveScreenshot chains the two steps, readFrame then savePicture, and passes the same error
 * string to both, so the message comes from whichever step failed. The error pointer may be null.
 */
#include "platform/backends/sdl/SdlScreenshot.h"

#include <SDL_image.h>

#include <cstdio>

namespace platform::sdl {

SDL_Surface* readFrame(SDL_Renderer* renderer, std::string* error) {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) {
        if (error) *error = std::string("no output size: ") + SDL_GetError();
        return nullptr;
    }
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) {
        if (error) *error = std::string("no memory for the picture: ") + SDL_GetError();
        return nullptr;
    }
    // The read-back is of the whole output: a render scale or a viewport (the design area
    // inside bars) would otherwise clip it.
    float sx = 1, sy = 1;
    SDL_RenderGetScale(renderer, &sx, &sy);
    SDL_Rect viewport{};
    SDL_RenderGetViewport(renderer, &viewport);
    SDL_RenderSetScale(renderer, 1, 1);
    SDL_RenderSetViewport(renderer, nullptr);
    const int rc =
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, s->pixels, s->pitch);
    SDL_RenderSetViewport(renderer, &viewport);
    SDL_RenderSetScale(renderer, sx, sy);
    if (rc != 0) {
        if (error) *error = std::string("cannot read the frame: ") + SDL_GetError();
        // Ownership passes to the caller only on success, so the failure path frees the surface
        // here.
        SDL_FreeSurface(s);
        return nullptr;
    }
    return s;
}

bool saveScreenshot(SDL_Renderer* renderer, const std::string& path, std::string* error) {
    SDL_Surface* s = readFrame(renderer, error);
    if (!s) return false;
    const bool ok = savePicture(s, path, error);
    // Freed whether or not the write succeeded, since savePicture does not take ownership.
    SDL_FreeSurface(s);
    return ok;
}

bool savePicture(SDL_Surface* s, const std::string& path, std::string* error) {
    // Written beside the target and renamed, so a reader never sees half a picture.
    const std::string tmp = path + ".tmp";
    const bool ok = IMG_SavePNG(s, tmp.c_str()) == 0;
    // The rename is tried only after a complete encode, so a failed one leaves an existing target
    // as it was.
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        // SDL_image's message is added only when encoding failed; a failed rename does not set it,
        // so the text could be stale.
        if (error) *error = "cannot write " + path + (ok ? "" : std::string(": ") + IMG_GetError());
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace platform::sdl
