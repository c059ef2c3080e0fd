/*
 * Loads an image on its first request and shares that texture by name afterwards. A miss goes from
 * path lookup to header read to the map. The map's own reference keeps a texture alive until a
 * remove call.
 */
#include "platform/core/TextureCache.h"

#include "platform/core/FileUtils.h"
#include "platform/services/AssetMisses.h"
#include "platform/services/ImageHeader.h"
#include "platform/services/Log.h"

namespace platform {

TextureCache& TextureCache::getInstance() {
    static TextureCache instance;
    return instance;
}

RefPtr<Texture> TextureCache::addImage(const std::string& name) {
    auto it = m_textures.find(name);
    if (it != m_textures.end()) return it->second;

    // Failures are not cached: an asset that appears later (a download, a test writing its
    // fixture) is found on the next call.
    FileUtils& files = FileUtils::getInstance();
    std::optional<std::string> path = files.fullPathForFilename(name);
    if (!path) {
        logWarning("image not found: " + name);
        AssetMisses::record("image", name);
        return nullptr;
    }
    std::optional<std::vector<unsigned char>> bytes = files.readResource(name);
    // Remains the logged reason when no bytes were read; readImageSize can replace it.
    std::string why = "unreadable";
    std::optional<ImageSize> size;
    if (bytes) size = readImageSize(bytes->data(), bytes->size(), &why);
    if (!size) {
        logWarning("image not loaded: " + name + " (" + why + ")");
        AssetMisses::record("image", name);
        return nullptr;
    }
    auto texture = makeRef<Texture>(name, *path, size->width, size->height);
    m_textures.emplace(name, texture);
    return texture;
}

// The pointer is borrowed: without a reference of the caller's own, a remove call may destroy the
// texture.
Texture* TextureCache::getTextureForKey(const std::string& name) const {
    auto it = m_textures.find(name);
    return it == m_textures.end() ? nullptr : it->second.get();
}

void TextureCache::removeUnusedTextures() {
    for (auto it = m_textures.begin(); it != m_textures.end();) {
        // A count of 1 is the map's own reference, so nobody else holds it.
        if (it->second->getReferenceCount() == 1)
            it = m_textures.erase(it);
        else
            ++it;
    }
}

// Textures held elsewhere live on, but addImage then creates a second object for the name.
void TextureCache::removeAllTextures() {
    m_textures.clear();
}

} // namespace platform
