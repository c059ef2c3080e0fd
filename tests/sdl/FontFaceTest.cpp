// The traditional-Chinese face of the CJK collection is found from the file's name tables
// instead of opening every face; a damaged or foreign file must never be read out of bounds.
#include "platform/backends/sdl/SdlText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using platform::sdl::faceWithFamily;

namespace {

std::vector<unsigned char> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What opening each face and asking its family gives.
long probedFace(const std::string& path) {
    if (TTF_WasInit() == 0) TTF_Init();
    for (long i = 0; i < 10; ++i) {
        TTF_Font* f = TTF_OpenFontIndex(path.c_str(), 12, i);
        if (!f) break;
        const char* family = TTF_FontFaceFamilyName(f);
        const bool tc = family && std::string(family).find("CJK TC") != std::string::npos;
        TTF_CloseFont(f);
        if (tc) return i;
    }
    return 0;
}

TEST(FontFace, NamesAgreeWithOpeningTheFaces) {
    bool any = false;
    for (const char* path : {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                             "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"}) {
        if (!std::filesystem::exists(path)) continue;
        SCOPED_TRACE(path);
        any = true;
        const std::vector<unsigned char> data = readAll(path);
        const long face = faceWithFamily(data.data(), data.size(), "CJK TC");
        EXPECT_GT(face, 0); // the collection starts with another region's face
        EXPECT_EQ(face, probedFace(path));
    }
    if (!any) GTEST_SKIP() << "no CJK collection installed";
}

// The face opened ahead of the window takes its size when the first label asks for one; it
// must draw exactly what a face opened at that size draws.
TEST(FontFace, AFaceOpenedAheadDrawsLikeOneOpenedAtItsSize) {
    const char* path = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no CJK collection installed";
    if (TTF_WasInit() == 0) TTF_Init();
    const long face = probedFace(path);
    for (int size : {14, 40, 96}) {
        SCOPED_TRACE(size);
        TTF_Font* ahead = TTF_OpenFontIndex(path, 16, face);
        TTF_Font* fresh = TTF_OpenFontIndex(path, size, face);
        ASSERT_TRUE(ahead && fresh);
        ASSERT_EQ(TTF_SetFontSize(ahead, size), 0);
        EXPECT_EQ(TTF_FontLineSkip(ahead), TTF_FontLineSkip(fresh));
        EXPECT_EQ(TTF_FontAscent(ahead), TTF_FontAscent(fresh));
        const char* text = "Puzzle Battle \xe6\x88\xb0\xe9\xac\xa5";
        SDL_Surface* a = TTF_RenderUTF8_Blended(ahead, text, {255, 255, 255, 255});
        SDL_Surface* b = TTF_RenderUTF8_Blended(fresh, text, {255, 255, 255, 255});
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->w, b->w);
        ASSERT_EQ(a->h, b->h);
        bool same = true;
        for (int y = 0; y < a->h && same; ++y)
            same = std::memcmp(static_cast<Uint8*>(a->pixels) + y * a->pitch,
                               static_cast<Uint8*>(b->pixels) + y * b->pitch, a->w * 4) == 0;
        EXPECT_TRUE(same);
        SDL_FreeSurface(a);
        SDL_FreeSurface(b);
        TTF_CloseFont(ahead);
        TTF_CloseFont(fresh);
    }
}

TEST(FontFace, DamagedOrForeignDataIsNotAFont) {
    std::vector<unsigned char> ttc = {'t', 't', 'c', 'f', 0, 1, 0, 0};
    auto u32 = [](std::vector<unsigned char>& v, uint32_t x) {
        for (int s = 24; s >= 0; s -= 8)
            v.push_back(static_cast<unsigned char>(x >> s));
    };
    std::vector<unsigned char> manyFonts = ttc, badOffset = ttc, badTables = ttc;
    u32(manyFonts, 0xFFFFFFFF); // more fonts than the file could list
    u32(badOffset, 1);
    u32(badOffset, 0xFFFFFF00); // a font far past the end
    u32(badTables, 1);
    u32(badTables, 16);
    const unsigned char sfnt[] = {0, 1, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}; // 65535 tables
    badTables.insert(badTables.end(), std::begin(sfnt), std::end(sfnt));
    std::vector<unsigned char> single(sfnt, sfnt + sizeof sfnt);
    const std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13};

    struct Case {
        const char* name;
        const std::vector<unsigned char>* data;
        long face;
    } cases[] = {
        {"too many fonts", &manyFonts, -1},
        {"font past the end", &badOffset, 0},
        {"table directory past the end", &badTables, 0},
        {"single font", &single, 0},
        {"an image", &png, -1},
        {"header only", &ttc, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(faceWithFamily(c.data->data(), c.data->size(), "CJK TC"), c.face);
    }
    EXPECT_EQ(faceWithFamily(nullptr, 0, "CJK TC"), -1);
}

} // namespace
