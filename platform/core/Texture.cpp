/*
 * Converts pixels to design units: 200 pixels at scale 2 give 100.
 */
#include "platform/core/Texture.h"

#include "platform/core/ContentScale.h"

namespace platform {

Size Texture::contentSize() const {
    const float scale = contentScaleFactor();
    return {static_cast<float>(m_wide) / scale, static_cast<float>(m_high) / scale};
}

} // namespace platform
