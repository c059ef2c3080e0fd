/*
 * Turns image files into SDL textures on demand and hangs each one, in a slot, on the engine
 * texture that asked for it. get() decodes, converts and uploads on a miss, then stamps the slot
 * on each draw; endFrame() compares those stamps with its frame and time counters and drops idle
 * pixels. The store's set lists the slots that hold a texture, and its byte total must change
 * together with that set. Slots belong to the engine texture, which releases them through
 * freeSlot, before or after the store is gone.
 */
#include "platform/backends/sdl/SdlTextureStore.h"

#include "platform/backends/sdl/SdlPng.h"
#include "platform/services/Log.h"

#include <SDL_image.h>

namespace platform::sdl {

// A non-null owner means the slot is in that store's m_slots and its bytes are counted there; both
// must be undone before owner is cleared.
struct TextureStore::Slot {
    SDL_Texture* texture = nullptr;
    TextureStore* owner = nullptr;
    bool failed = false;
    bool opaque = false;
    uint64_t serial = 0;
    size_t bytes = 0;
    uint64_t lastFrame = 0;
    double lastSeconds = 0;
};

namespace {
// Whether every pixel is fully opaque: such images (backgrounds) can be copied without
// blending, which the software renderer does several times faster.
bool allPixelsOpaque(SDL_Surface* s) {
    if (!SDL_ISPIXELFORMAT_ALPHA(s->format->format)) return true;
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    // A failed conversion counts as not opaque, so the image is still blended.
    if (!rgba) return false;
    bool opaque = true;
    for (int y = 0; y < rgba->h && opaque; ++y) {
        // pitch is in bytes and may exceed width * 4, so the row is found through a byte pointer.
        const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(rgba->pixels) +
                                                          y * rgba->pitch);
        for (int x = 0; x < rgba->w; ++x)
            if ((row[x] >> 24) != 0xFF) {
                opaque = false;
                break;
            }
    }
    SDL_FreeSurface(rgba);
    return opaque;
}
} // namespace

// Installed as backendFree, and its address doubles as the tag that proves backendData is a Slot.
// With no owner (evicted, never loaded, or store destroyed) only the slot itself is left to
// delete.
void freeSlot(void* p) {
    auto* slot = static_cast<TextureStore::Slot*>(p);
    if (slot->owner) {
        slot->owner->m_slots.erase(slot);
        slot->owner->m_bytes -= slot->bytes;
        if (slot->texture) SDL_DestroyTexture(slot->texture);
    }
    delete slot;
}

TextureStore::TextureStore(SDL_Renderer* renderer) : m_renderer(renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE)) {
        SDL_Window* window = SDL_RenderGetWindow(renderer);
        // Without a window the format stays unknown, which has 0 bytes per pixel and fails the
        // test below.
        const Uint32 f = window ? SDL_GetWindowPixelFormat(window)
                                : static_cast<Uint32>(SDL_PIXELFORMAT_UNKNOWN);
        // Only plain 32-bit targets; anything else keeps SDL's own choice.
        if (SDL_BYTESPERPIXEL(f) == 4 && !SDL_ISPIXELFORMAT_ALPHA(f)) m_targetFormat = f;
    }
}

// Null also covers a failed conversion; the caller then uploads the decoded surface unchanged. A
// returned surface is the caller's to free.
SDL_Surface* TextureStore::toDrawingFormat(SDL_Surface* pixels, bool opaque) const {
    // The software renderer copies pixels of the window's own format with a plain memory copy
    // and blends 32-bit ARGB onto it on its fast path; PNGs decode as RGBA, which would be
    // converted pixel by pixel on every draw.
    if (m_targetFormat == SDL_PIXELFORMAT_UNKNOWN) return nullptr;
    const Uint32 want = opaque ? m_targetFormat : static_cast<Uint32>(SDL_PIXELFORMAT_ARGB8888);
    if (pixels->format->format == want) return nullptr;
    return SDL_ConvertSurfaceFormat(pixels, want, 0);
}

void TextureStore::endFrame(double seconds) {
    ++m_frame;
    m_now = seconds;
    for (auto it = m_slots.begin(); it != m_slots.end();) {
        Slot* slot = *it;
        // Both limits must be passed: a slot stamped at frame 10 and 5.0 s goes no earlier than
        // frame 13 (10 + 2 < 13) and only after 8.0 s.
        if (slot->lastFrame + kIdleFrames < m_frame && slot->lastSeconds + kIdleSeconds < seconds) {
            // The engine texture keeps its slot; only the pixels go.
            if (slot->texture) SDL_DestroyTexture(slot->texture);
            slot->texture = nullptr;
            slot->owner = nullptr;
            m_bytes -= slot->bytes;
            slot->bytes = 0;
            it = m_slots.erase(it);
        } else {
            ++it;
        }
    }
}

// Must run while the renderer exists, because SDL_DestroyRenderer frees its textures itself.
TextureStore::~TextureStore() {
    for (Slot* slot : m_slots) {
        if (slot->texture) SDL_DestroyTexture(slot->texture);
        slot->texture = nullptr;
        slot->owner = nullptr;
        slot->failed = false;
        slot->bytes = 0;
    }
}

uint64_t TextureStore::serialOf(const Texture& texture) const {
    const auto* slot = static_cast<const Slot*>(texture.backendData);
    if (!slot || texture.backendFree != &freeSlot || slot->owner != this || !slot->texture)
        return 0;
    return slot->serial;
}

bool TextureStore::holds(const SDL_Texture* texture) const {
    if (!texture) return false;
    for (const Slot* slot : m_slots)
        if (slot->texture == texture) return true;
    return false;
}

bool TextureStore::isOpaque(const Texture& texture) const {
    const auto* slot = static_cast<const Slot*>(texture.backendData);
    return slot && texture.backendFree == &freeSlot && slot->owner == this && slot->opaque;
}

SDL_Texture* TextureStore::get(Texture& texture) {
    auto* slot = static_cast<Slot*>(texture.backendData);
    if (slot && texture.backendFree != &freeSlot)
        return nullptr; // another backend's data; not ours to interpret
    if (!slot) {
        slot = new Slot();
        texture.backendData = slot;
        texture.backendFree = &freeSlot;
    }
    if (slot->owner && slot->owner != this) {
        // Made for another renderer (a test that opened a second window): reload here.
        slot->owner->m_slots.erase(slot);
        slot->owner->m_bytes -= slot->bytes;
        slot->bytes = 0;
        if (slot->texture) SDL_DestroyTexture(slot->texture);
        slot->texture = nullptr;
        slot->owner = nullptr;
    }
    // A failure is remembered, so later draws return null without decoding or logging again.
    if (!slot->texture && !slot->failed) {
        bool opaque = false;
        SDL_Surface* pixels = decodeSimplePng(texture.path(), &opaque);
        if (pixels) {
            slot->opaque = opaque;
        } else if ((pixels = IMG_Load(texture.path().c_str()))) {
            slot->opaque = allPixelsOpaque(pixels);
        }
        if (pixels) {
            if (SDL_Surface* native = toDrawingFormat(pixels, slot->opaque)) {
                SDL_FreeSurface(pixels);
                pixels = native;
            }
            slot->texture = SDL_CreateTextureFromSurface(m_renderer, pixels);
            // Counted at four bytes a pixel whatever the format: 100 x 50 gives 20000. The surface
            // must still be alive here.
            slot->bytes = static_cast<size_t>(pixels->w) * pixels->h * 4;
            SDL_FreeSurface(pixels);
        }
        if (!slot->texture) {
            slot->failed = true;
            log(LogLevel::Warning, "cannot decode image %s: %s", texture.path().c_str(),
                IMG_GetError());
            return nullptr;
        }
        SDL_SetTextureBlendMode(slot->texture, SDL_BLENDMODE_BLEND);
        // Shared by all stores and counted from 1, leaving 0 for no texture; a reload after
        // eviction gets a new number.
        static uint64_t serials = 0;
        slot->serial = ++serials;
        slot->owner = this;
        m_slots.insert(slot);
        m_bytes += slot->bytes;
    }
    slot->lastFrame = m_frame;
    slot->lastSeconds = m_now;
    if (slot->texture)
        SDL_SetTextureScaleMode(slot->texture,
                                texture.isAliased() ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    return slot->texture;
}

} // namespace platform::sdl
