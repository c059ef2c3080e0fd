#pragma once

namespace platform {

// Pixels per design unit of the art (2: an image of 2w x 2h pixels is w x h design units).
// The director sets it at launch; textures and frames read it to report their sizes.
float contentScaleFactor();
void setContentScaleFactor(float scale);

} // namespace platform
