/*
 * Finds the pixel size of a PNG or JPEG held in memory by walking its structure, without decoding
 * pixels. readImageSize picks a reader by the leading signature bytes, and that reader checks each
 * length against the bytes that remain before stepping over it. A size found early is handed out
 * only after the walk has also found the file's end marker. Refusals go through fail, which fills
 * the optional reason and yields an empty result.
 */
#include "platform/services/ImageHeader.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace platform {

namespace {

uint32_t be32(const unsigned char* p) {
    // The bytes are widened before shifting: a plain byte promotes to int, and one of 0x80 or more
    // shifted left by 24 would not fit there.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint16_t be16(const unsigned char* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t crc32(const unsigned char* data, size_t size) {
    // Built on the first call and kept: entry n is the CRC remainder of the single byte n, so the
    // loop below handles a byte per step instead of a bit.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::optional<ImageSize> fail(std::string* why, const char* text) {
    if (why) *why = text;
    return std::nullopt;
}

bool sideOk(uint32_t v) {
    // Zero is refused too, and the upper bound is what lets callers convert the value to int
    // without loss: 16384 passes, 16385 does not.
    return v > 0 && v <= static_cast<uint32_t>(kMaxImageSide);
}

std::optional<ImageSize> readPng(const unsigned char* d, size_t size, std::string* why) {
    // Signature, then the IHDR chunk: length 13, type, width, height, 5 bytes, CRC.
    if (size < 8 + 25) return fail(why, "truncated PNG header");
    const unsigned char* ihdr = d + 8;
    if (be32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0)
        return fail(why, "PNG without a header chunk");
    // The checksum covers the type and the data but not the length field: 4 + 13 = 17 bytes from
    // offset 4, so the stored value sits at 4 + 17 = 21.
    if (crc32(ihdr + 4, 17) != be32(ihdr + 21)) return fail(why, "PNG header checksum mismatch");
    const uint32_t w = be32(ihdr + 8), h = be32(ihdr + 12);
    if (!sideOk(w) || !sideOk(h)) return fail(why, "PNG size out of range");

    // Walk the chunk chain so that a file cut short is noticed here rather than by the
    // drawing backend much later.
    size_t pos = 8;
    bool sawData = false;
    while (true) {
        // Length, type and CRC take 12 bytes even in an empty chunk. Testing for them first keeps
        // the subtraction on the next lines from wrapping, and pos never passes size: after IHDR
        // it is 8 + 12 + 13 = 33.
        if (size - pos < 12) return fail(why, "truncated PNG");
        const uint32_t len = be32(d + pos);
        if (len > 0x7FFFFFFFu || len > size - pos - 12) return fail(why, "truncated PNG");
        const unsigned char* type = d + pos + 4;
        if (std::memcmp(type, "IDAT", 4) == 0) sawData = true;
        if (std::memcmp(type, "IEND", 4) == 0) {
            if (!sawData) return fail(why, "PNG without image data");
            return ImageSize{static_cast<int>(w), static_cast<int>(h)};
        }
        pos += 12 + len;
    }
}

bool isSofMarker(unsigned char m) {
    // C0..CF carry a frame header except DHT (C4), JPG (C8) and DAC (CC).
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

std::optional<ImageSize> readJpeg(const unsigned char* d, size_t size, std::string* why) {
    size_t pos = 2;
    std::optional<ImageSize> found;
    while (true) {
        if (pos >= size) return fail(why, "truncated JPEG");
        if (d[pos] != 0xFF) return fail(why, "JPEG marker expected");
        while (pos < size && d[pos] == 0xFF) // fill bytes
            ++pos;
        if (pos >= size) return fail(why, "truncated JPEG");
        const unsigned char marker = d[pos++];
        if (marker == 0xD8 || marker == 0x00) return fail(why, "bad JPEG marker");
        if (marker == 0xD9) return fail(why, "JPEG ended before its image data");
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // markers without a length
        if (size - pos < 2) return fail(why, "truncated JPEG");
        // The length counts its own two bytes but not the marker, so anything below 2 is invalid,
        // and accepting 0 would leave pos standing still.
        const uint16_t len = be16(d + pos);
        if (len < 2 || len > size - pos) return fail(why, "truncated JPEG segment");
        if (isSofMarker(marker)) {
            // Eight bytes cover length (2), precision (1), height (2), width (2) and component
            // count (1); height comes before width.
            if (len < 8) return fail(why, "short JPEG frame header");
            const uint16_t h = be16(d + pos + 3), w = be16(d + pos + 5);
            if (!sideOk(w) || !sideOk(h)) return fail(why, "JPEG size out of range");
            found = ImageSize{w, h};
        }
        if (marker == 0xDA) {
            if (!found) return fail(why, "JPEG image data before its frame header");
            // Entropy-coded data follows; a complete file still ends with the end marker.
            size_t end = size;
            while (end > pos && d[end - 1] == 0x00) // tolerate zero padding after the marker
                --end;
            // The length test comes first so that d[end - 2] cannot reach back before the scan
            // segment once zero padding has been stripped.
            if (end - pos < 2 || d[end - 2] != 0xFF || d[end - 1] != 0xD9)
                return fail(why, "truncated JPEG (no end marker)");
            return found;
        }
        pos += len;
    }
}

} // namespace

std::optional<ImageSize> readImageSize(const unsigned char* data, size_t size, std::string* why) {
    static const unsigned char pngSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data && size >= 8 && std::memcmp(data, pngSig, 8) == 0) return readPng(data, size, why);
    if (data && size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return readJpeg(data, size, why);
    return fail(why, "neither PNG nor JPEG");
}

} // namespace platform
