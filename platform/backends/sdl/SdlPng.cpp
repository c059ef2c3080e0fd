/*
 * Decodes the plainest kind of PNG, 8-bit RGB or RGBA without interlacing, into a new ARGB8888
 * surface. The path overload loads the whole file and hands its bytes to the memory overload. That
 * one walks the chunks, joins the compressed data, inflates it in one call, undoes the row filters
 * in place and repacks the pixels. Failures and unsupported kinds both end in null, so a caller
 * cannot tell them apart.
 */
#include "platform/backends/sdl/SdlPng.h"

#include <libdeflate.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace platform::sdl {

namespace {

// Bounds the buffer sizes: at 16384 by 16384 RGBA the inflated rows take 65537 * 16384 bytes, just
// over 1 GiB, which still fits 32 bits.
constexpr uint32_t kMaxSide = 16384;
constexpr size_t kMaxFileBytes = 64u << 20;

uint32_t be32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Picks whichever neighbour (left, up, up-left) is closest to a + b - c. Ties must go to a, then
// b, as the encoder did, or the rows decode wrongly. With a=10, b=20, c=15 the estimate is 15, the
// distances are 5, 5 and 0, and c is returned.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Undoes the row filters in place; false for an unknown filter.
bool unfilter(unsigned char* raw, uint32_t height, size_t stride, int bpp) {
    // Null on the first row, where the row above counts as zeros.
    unsigned char* prev = nullptr;
    for (uint32_t y = 0; y < height; ++y) {
        unsigned char* row = raw + y * (stride + 1);
        const int filter = row[0];
        unsigned char* px = row + 1;
        switch (filter) {
        case 0:
            break;
        case 1:
            // The first pixel has no left neighbour, so its bytes are already final.
            for (size_t i = bpp; i < stride; ++i)
                px[i] = static_cast<unsigned char>(px[i] + px[i - bpp]);
            break;
        case 2:
            if (prev)
                for (size_t i = 0; i < stride; ++i)
                    px[i] = static_cast<unsigned char>(px[i] + prev[i]);
            break;
        case 3:
            for (size_t i = 0; i < stride; ++i) {
                const int left = i >= static_cast<size_t>(bpp) ? px[i - bpp] : 0;
                const int up = prev ? prev[i] : 0;
                // The sum is taken as int, so it keeps its ninth bit before halving: 201 and 102
                // give 151. Only the final addition wraps modulo 256.
                px[i] = static_cast<unsigned char>(px[i] + ((left + up) >> 1));
            }
            break;
        case 4:
            for (size_t i = 0; i < stride; ++i) {
                const bool hasLeft = i >= static_cast<size_t>(bpp);
                const int left = hasLeft ? px[i - bpp] : 0;
                const int up = prev ? prev[i] : 0;
                const int upLeft = prev && hasLeft ? prev[i - bpp] : 0;
                px[i] = static_cast<unsigned char>(px[i] + paeth(left, up, upLeft));
            }
            break;
        default:
            return false;
        }
        // Later rows predict from restored bytes, not filtered ones, so rows must be handled top
        // to bottom.
        prev = px;
    }
    return true;
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

} // namespace

SDL_Surface* decodeSimplePng(const unsigned char* data, size_t size, bool* opaque) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The smallest useful input is the 8-byte signature plus a complete IHDR chunk: 12 bytes of
    // framing and 13 of body.
    if (!data || size < 8 + 25 || std::memcmp(data, kSignature, 8) != 0) return nullptr;
    size_t at = 8;
    uint32_t width = 0, height = 0;
    int channels = 0;
    bool header = false;
    std::vector<unsigned char> idat;
    bool ended = false;
    while (at + 12 <= size) {
        const uint32_t length = be32(data + at);
        const unsigned char* type = data + at + 4;
        // The loop condition guarantees at least 12 bytes from here, so the subtraction cannot
        // wrap.
        if (length > size - at - 12) return nullptr; // runs past the end
        const unsigned char* body = data + at + 8;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (header || length != 13) return nullptr;
            width = be32(body);
            height = be32(body + 4);
            const int depth = body[8], colour = body[9];
            if (depth != 8 || (colour != 6 && colour != 2) || body[10] != 0 || body[11] != 0 ||
                body[12] != 0)
                return nullptr; // another kind: the general decoder's work
            if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return nullptr;
            channels = colour == 6 ? 4 : 3;
            header = true;
        } else if (!header) {
            return nullptr; // IHDR must come first
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // One zlib stream may be split over several IDAT chunks at any byte, so the pieces are
            // joined before inflating.
            idat.insert(idat.end(), body, body + length);
        } else if (std::memcmp(type, "tRNS", 4) == 0 || std::memcmp(type, "PLTE", 4) == 0) {
            return nullptr; // transparency or palette data this reader does not apply
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
            break;
        }
        at += 12 + size_t{length};
    }
    if (!header || !ended || idat.empty()) return nullptr;

    const size_t stride = size_t{width} * channels;
    // Each row is preceded by one filter byte: 100 by 50 RGBA gives a stride of 400 and 401 * 50 =
    // 20050 bytes.
    const size_t rawSize = (stride + 1) * height;
    std::unique_ptr<unsigned char[]> raw(new (std::nothrow) unsigned char[rawSize]);
    if (!raw) return nullptr;
    // One decompressor a thread, kept: allocating it costs more than a small picture.
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> inflater(
        libdeflate_alloc_decompressor());
    if (!inflater) return nullptr;
    size_t got = 0;
    // The header fixes the exact output size, so a stream that inflates to fewer or more bytes is
    // refused.
    if (libdeflate_zlib_decompress(inflater.get(), idat.data(), idat.size(), raw.get(), rawSize,
                                   &got) != LIBDEFLATE_SUCCESS ||
        got != rawSize)
        return nullptr;
    if (!unfilter(raw.get(), height, stride, channels)) return nullptr;

    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(
        0, static_cast<int>(width), static_cast<int>(height), 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return nullptr;
    bool allOpaque = true;
    for (uint32_t y = 0; y < height; ++y) {
        const unsigned char* src = raw.get() + y * (stride + 1) + 1;
        // Rows are located through the surface's pitch, which may be larger than width * 4.
        auto* dst = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
        if (channels == 4) {
            // Stays 0xFF only while every alpha in the row is 0xFF; a single 0x80 clears bits for
            // good. This avoids a branch per pixel.
            Uint32 alphaAnd = 0xFF;
            for (uint32_t x = 0; x < width; ++x, src += 4) {
                dst[x] = (Uint32{src[3]} << 24) | (Uint32{src[0]} << 16) | (Uint32{src[1]} << 8) |
                         src[2];
                alphaAnd &= src[3];
            }
            allOpaque = allOpaque && alphaAnd == 0xFF;
        } else {
            for (uint32_t x = 0; x < width; ++x, src += 3)
                dst[x] = 0xFF000000u | (Uint32{src[0]} << 16) | (Uint32{src[1]} << 8) | src[2];
        }
    }
    // Written only on success; after a null result the caller's value is untouched.
    if (opaque) *opaque = allOpaque;
    return s;
}

SDL_Surface* decodeSimplePng(const std::string& path, bool* opaque) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    std::vector<unsigned char> bytes;
    unsigned char head[8];
    if (std::fread(head, 1, 8, f) != 8 || head[0] != 0x89 || head[1] != 'P') {
        std::fclose(f);
        return nullptr; // not a PNG (a JPEG background): no need to read it all
    }
    if (std::fseek(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        return nullptr;
    }
    const long end = std::ftell(f);
    // Going back to the start is needed because the check above consumed 8 bytes and the size
    // query moved to the end.
    if (end <= 0 || static_cast<size_t>(end) > kMaxFileBytes || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return nullptr;
    }
    bytes.resize(static_cast<size_t>(end));
    const size_t read = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (read != bytes.size()) return nullptr;
    return decodeSimplePng(bytes.data(), bytes.size(), opaque);
}

} // namespace platform::sdl
