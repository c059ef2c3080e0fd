#include "platform/backends/sdl/SdlTextureStore.h"

#include "platform/services/Log.h"

#include <SDL_image.h>

namespace platform::sdl {

struct TextureStore::Slot {
    SDL_Texture* texture = nullptr;
    TextureStore* owner = nullptr;
    bool failed = false;
};

void freeSlot(void* p) {
    auto* slot = static_cast<TextureStore::Slot*>(p);
    if (slot->owner) {
        slot->owner->m_slots.erase(slot);
        if (slot->texture) SDL_DestroyTexture(slot->texture);
    }
    delete slot;
}

TextureStore::TextureStore(SDL_Renderer* renderer) : m_renderer(renderer) {}

TextureStore::~TextureStore() {
    for (Slot* slot : m_slots) {
        if (slot->texture) SDL_DestroyTexture(slot->texture);
        slot->texture = nullptr;
        slot->owner = nullptr;
        slot->failed = false;
    }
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
        if (slot->texture) SDL_DestroyTexture(slot->texture);
        slot->texture = nullptr;
        slot->owner = nullptr;
    }
    if (!slot->texture && !slot->failed) {
        slot->texture = IMG_LoadTexture(m_renderer, texture.path().c_str());
        if (!slot->texture) {
            slot->failed = true;
            log("cannot decode image %s: %s", texture.path().c_str(), IMG_GetError());
            return nullptr;
        }
        SDL_SetTextureBlendMode(slot->texture, SDL_BLENDMODE_BLEND);
        slot->owner = this;
        m_slots.insert(slot);
    }
    if (slot->texture)
        SDL_SetTextureScaleMode(slot->texture,
                                texture.isAliased() ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    return slot->texture;
}

} // namespace platform::sdl
