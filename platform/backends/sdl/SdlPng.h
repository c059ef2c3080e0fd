#pragma once

#include <SDL.h>

#include <string>

namespace platform::sdl {

// The asset set's pictures are 8-bit RGBA (or RGB) PNGs without interlacing. This reads
// exactly those, inflating with libdeflate (several times faster than zlib's streaming
// inflate) straight into an ARGB8888 surface, and says whether every pixel is opaque; start-up
// spends most of its decoding time here. Anything else (another PNG kind, a damaged file, not
// a PNG) gives null, and the caller decodes it the general way.
SDL_Surface* decodeSimplePng(const std::string& path, bool* opaque);
// The same from bytes in memory.
SDL_Surface* decodeSimplePng(const unsigned char* data, size_t size, bool* opaque);

} // namespace platform::sdl
