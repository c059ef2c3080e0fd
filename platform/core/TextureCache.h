#pragma once

#include "platform/core/Texture.h"

#include <map>
#include <string>

namespace platform {

// Textures by name. Sizes are read from the PNG or JPEG header; a missing or malformed file
// gives nothing, a log line and a recorded asset miss.
class TextureCache {
  public:
    static TextureCache& getInstance();

    // The texture of an image file, loaded on first use. Null when the file is missing.
    RefPtr<Texture> addImage(const std::string& name);
    // Already-loaded texture or null; never touches the disk.
    Texture* getTextureForKey(const std::string& name) const;
    // Drops textures that nothing but the cache holds.
    void removeUnusedTextures();
    void removeAllTextures();

  private:
    std::map<std::string, RefPtr<Texture>> m_textures;
};

} // namespace platform
