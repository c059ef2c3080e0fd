#pragma once

#include "platform/core/Texture.h"

#include <SDL.h>

#include <cstdint>
#include <unordered_set>

namespace platform::sdl {

// The GPU side of the engine's textures. The pixels of a platform::Texture are decoded
// (SDL2_image) on first draw and kept in the texture's backendData, so the engine's texture
// cache decides how long they live. The store outlives none of them by accident: when the
// renderer goes away first, every SDL texture is destroyed with it and the slots are emptied,
// so a texture released later frees only its slot.
class TextureStore {
  public:
    explicit TextureStore(SDL_Renderer* renderer);
    ~TextureStore();
    TextureStore(const TextureStore&) = delete;
    TextureStore& operator=(const TextureStore&) = delete;

    // The SDL texture of an engine texture, or null when its file cannot be decoded (logged
    // once per texture). Sampling follows the texture's alias flag.
    SDL_Texture* get(Texture& texture);

    // Whether the loaded image has no transparent pixel (drawn without blending when the
    // sprite is opaque too).
    bool isOpaque(const Texture& texture) const;

    // A number that names the SDL texture of an engine texture for as long as it lives (never
    // reused), or 0 when it has none.
    uint64_t serialOf(const Texture& texture) const;

    // Whether `texture` is one this store holds now.
    bool holds(const SDL_Texture* texture) const;

    // SDL textures currently held for engine textures, and their pixels' bytes.
    size_t liveCount() const { return m_slots.size(); }
    size_t liveBytes() const { return m_bytes; }

    // Ends a drawn frame at `seconds` of the game's time: pictures no frame has drawn for a
    // while (those of screens that are gone) give their pixels back; drawn again, they are
    // decoded again. A still screen draws no frames, so nothing it shows is let go while it
    // waits.
    void endFrame(double seconds);
    // How long a picture stays unused before it is let go: both so many drawn frames and so
    // many seconds.
    static constexpr uint64_t kIdleFrames = 2;
    static constexpr double kIdleSeconds = 3.0;
    SDL_Renderer* renderer() const { return m_renderer; }

    struct Slot;

  private:
    friend void freeSlot(void*);
    // A copy of the decoded pixels in the format the renderer draws fastest, or null to keep
    // them as they are.
    SDL_Surface* toDrawingFormat(SDL_Surface* pixels, bool opaque) const;
    SDL_Renderer* m_renderer;
    Uint32 m_targetFormat = SDL_PIXELFORMAT_UNKNOWN; // the software renderer's window format
    std::unordered_set<Slot*> m_slots;
    size_t m_bytes = 0;
    uint64_t m_frame = 0;
    double m_now = 0;
};

} // namespace platform::sdl
