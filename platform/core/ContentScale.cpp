#include "platform/core/ContentScale.h"

#include <cmath>

namespace platform {

namespace {
float g_contentScale = 2.0f;
}

float contentScaleFactor() {
    return g_contentScale;
}

void setContentScaleFactor(float scale) {
    // A zero or negative scale would turn every size into infinity or a negative number.
    if (std::isfinite(scale) && scale > 0.0f) g_contentScale = scale;
}

} // namespace platform
