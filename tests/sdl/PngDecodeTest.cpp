// The fast PNG reader gives the same pixels as SDL_image for every picture of the asset set,
// says rightly whether a picture is opaque, and turns down what it does not read (another PNG
// kind, damaged or cut-off files) so that the general decoder takes over.
#include "SdlTestSupport.h"

#include "platform/backends/sdl/SdlPng.h"

#include <fstream>
#include <iterator>
#include <vector>

using platform::sdl::decodeSimplePng;
using namespace sdltest;

namespace {

// Checks the fast reader in two ways: its pixels and opaque flag are compared with those of
// SDL_image, and broken or unsupported files must give no surface. expectSamePixels does the
// comparison for files on disk, first for the generated asset set and then for fixture pictures
// written to a temporary directory. The refusal cases are made in memory from the bytes of one
// good fixture file, by cutting it short or changing single bytes, so each differs from a readable
// PNG in one known way.
std::vector<unsigned char> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Both as ARGB8888 so they compare pixel for pixel.
void expectSamePixels(const std::string& path) {
    bool opaque = false;
    Surface ours(decodeSimplePng(path, &opaque));
    ASSERT_TRUE(ours) << path;
    Surface ref(IMG_Load(path.c_str()));
    ASSERT_TRUE(ref) << path;
    Surface refArgb(SDL_ConvertSurfaceFormat(ref.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    ASSERT_EQ(ours->w, refArgb->w);
    ASSERT_EQ(ours->h, refArgb->h);
    bool refOpaque = true;
    for (int y = 0; y < ours->h; ++y) {
        // Rows are found by pitch in bytes, before the cast to Uint32, because a row may be padded
        // and the two surfaces need not share a pitch.
        const auto* a =
            reinterpret_cast<const Uint32*>(static_cast<Uint8*>(ours->pixels) + y * ours->pitch);
        const auto* b = reinterpret_cast<const Uint32*>(static_cast<Uint8*>(refArgb->pixels) +
                                                        y * refArgb->pitch);
        for (int x = 0; x < ours->w; ++x) {
            ASSERT_EQ(a[x], b[x]) << path << " at " << x << "," << y;
            // One pixel with alpha below 255 makes the whole picture count as translucent, so the
            // flag is worked out from the reference and not from the reader under test.
            refOpaque = refOpaque && (b[x] >> 24) == 0xFF;
        }
    }
    EXPECT_EQ(opaque, refOpaque) << path;
}

TEST(PngDecodeTest, EveryPictureOfTheAssetSetMatchesTheGeneralDecoder) {
    const std::filesystem::path root = std::filesystem::path(PB_BINARY_DIR) / "resources";
    if (!std::filesystem::exists(root)) GTEST_SKIP() << "no generated asset set in " << root;
    int checked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".png") continue;
        expectSamePixels(entry.path().string());
        // A failed ASSERT in the helper returns only from the helper, so the loop has to stop here
        // itself.
        if (HasFatalFailure()) return;
        ++checked;
    }
    // Without a minimum count, an empty or half-generated directory would pass with nothing
    // compared.
    EXPECT_GT(checked, 50);
}

TEST(PngDecodeTest, OpaqueAndTranslucentPicturesAndOtherKindsAndDamage) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("pb-png-" + std::to_string(::getpid()));
    writeFixtureImages(dir.string());
    expectSamePixels((dir / "quadrants.png").string());
    expectSamePixels((dir / "sheet.png").string());
    // An RGB picture without alpha (SDL_image writes one from a 24-bit surface).
    {
        Surface rgb(SDL_CreateRGBSurfaceWithFormat(0, 5, 3, 24, SDL_PIXELFORMAT_RGB24));
        // Five pixels of three bytes make 15 bytes a row. The largest value, 14 * 17 + 2 * 40 =
        // 318, wraps to 62 in the cast.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 15; ++x)
                static_cast<Uint8*>(rgb->pixels)[y * rgb->pitch + x] =
                    static_cast<Uint8>(x * 17 + y * 40);
        ASSERT_EQ(IMG_SavePNG(rgb.get(), (dir / "rgb.png").c_str()), 0);
        bool opaque = false;
        Surface s(decodeSimplePng((dir / "rgb.png").string(), &opaque));
        if (s) { // written as colour type 2
            EXPECT_TRUE(opaque);
            expectSamePixels((dir / "rgb.png").string());
        }
    }

    const std::vector<unsigned char> good = bytesOf((dir / "quadrants.png").string());
    // The cuts and byte offsets below rely on this length; an unreadable file gives an empty
    // vector and stops here.
    ASSERT_GT(good.size(), 60u);
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    auto cut = [&](size_t n) { return std::vector<unsigned char>(good.begin(), good.begin() + n); };
    auto changed = [&](size_t at, unsigned char v) {
        auto b = good;
        b.at(at) = v;
        return b;
    };
    // Offsets follow the PNG layout: 8 signature bytes, the header chunk's length at 8, width at
    // 16, bit depth at 24, colour type at 25 and interlace at 28. The closing IEND chunk takes 12
    // bytes, so "no end" removes just that.
    const std::vector<Case> refused = {
        {"empty", {}},
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"signature only", cut(8)},
        {"cut in the header", cut(20)},
        {"cut in the pixels", cut(good.size() / 2)},
        {"no end", cut(good.size() - 12)},
        {"16-bit", changed(24, 16)},
        {"palette", changed(25, 3)},
        {"interlaced", changed(28, 1)},
        {"huge width", changed(16, 0x7F)},
        {"chunk longer than the file", changed(8, 0x7F)},
    };
    for (const Case& c : refused) {
        bool opaque = true;
        Surface s(decodeSimplePng(c.bytes.data(), c.bytes.size(), &opaque));
        EXPECT_FALSE(s) << c.what;
    }
    // Damaged compressed data: refused, never half a picture.
    auto damaged = good;
    // The last 16 bytes, IEND and the checksum before it, stay intact, so the file still ends
    // properly.
    for (size_t i = 45; i < damaged.size() - 16; i += 3)
        damaged[i] ^= 0x5A;
    Surface s(decodeSimplePng(damaged.data(), damaged.size(), nullptr));
    EXPECT_FALSE(s);
    std::filesystem::remove_all(dir);
}

} // namespace
