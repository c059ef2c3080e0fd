/*
 * Checks that image sizes are read from PNG and JPEG bytes, and that the texture cache finds,
 * shares, reports and drops images by name. The header tests work on byte strings in memory,
 * well-formed or damaged at chosen offsets, and need no files. The cache tests write images into a
 * temporary resource root, and their fixture resets the process-wide file, texture, miss and log
 * state before and after. Content scale is 2 there, so expected content sizes are half the pixel
 * sizes.
 */
#include "platform/core/ContentScale.h"
#include "platform/core/FileUtils.h"
#include "platform/core/SpriteFrame.h"
#include "platform/core/TextureCache.h"
#include "platform/services/AssetMisses.h"
#include "platform/services/ImageHeader.h"
#include "platform/services/Log.h"
#include "services_TestFiles.h"

#include <gtest/gtest.h>

using namespace platform;
using testfiles::makeJpeg;
using testfiles::makePng;

namespace {

// The length is passed along with the pointer, so NUL bytes inside an image do not end it early.
std::optional<ImageSize> sizeOf(const std::string& bytes) {
    return readImageSize(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Takes its string by value, so the good image shared by several cases stays intact. The index is
// unchecked and must be below the size.
std::string withByte(std::string s, size_t at, char value) {
    s[at] = value;
    return s;
}

} // namespace

TEST(ImageHeader, ReadsSizesOfWellFormedImages) {
    struct Case {
        const char* what;
        std::string bytes;
        int w, h;
    } cases[] = {
        {"png", makePng(3, 5), 3, 5},
        {"png 1x1", makePng(1, 1), 1, 1},
        {"baseline jpeg", makeJpeg(640, 480), 640, 480},
        {"progressive jpeg", makeJpeg(7, 300, true), 7, 300},
        {"jpeg with fill bytes",
         [] {
             // Offset 2 is just past the start marker FF D8. JPEG allows extra FF bytes before a
             // marker, so the size must still come out as 9 by 4.
             std::string j = makeJpeg(9, 4);
             return j.insert(2, "\xFF\xFF");
         }(),
         9, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto size = sizeOf(c.bytes);
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->width, c.w);
        EXPECT_EQ(size->height, c.h);
    }
}

TEST(ImageHeader, RefusesMalformedAndTruncatedImages) {
    const std::string png = makePng(4, 4);
    const std::string jpeg = makeJpeg(16, 16);
    std::string zeroWidth = makeJpeg(0, 16);
    std::string sosFirst = "\xFF\xD8";
    // The explicit length of 13 is needed because the literal holds NULs; without it the string
    // would stop after FF DA. The scan header claims 8 bytes, followed by one data byte and the
    // end marker.
    sosFirst += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00\x12\xFF\xD9", 13);
    // The segment claims 65535 bytes, yet the data ends right after the length field, at 6 bytes.
    std::string hugeSegment = "\xFF\xD8\xFF\xE0\xFF\xFF";
    std::string widePng = makePng(4, 4);
    // Offset 16 is the top byte of the big-endian width: 8 bytes of signature, 4 of chunk length
    // and 4 of chunk type come first. The width goes from 4 to 0x7F000004.
    widePng[16] = '\x7F'; // width 2^31-ish; checksum then also disagrees

    // The PNG offsets follow from the format: the header chunk takes 25 bytes after the 8-byte
    // signature, so it ends at 33, and its checksum starts at 29. The end chunk takes the last 12
    // bytes.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "hello, world, not an image"},
        {"png signature only", png.substr(0, 8)},
        {"png cut inside the header", png.substr(0, 20)},
        {"png cut after the header", png.substr(0, 33)},
        {"png cut inside the data", png.substr(0, png.size() - 20)},
        {"png without its end chunk", png.substr(0, png.size() - 12)},
        {"png header checksum wrong", withByte(png, 29, png[29] ^ 1)},
        {"png with a huge width", widePng},
        {"png chunk length past the end", withByte(png, 33, '\x7F')},
        {"jpeg soi only", "\xFF\xD8\xFF"},
        {"jpeg cut before its frame header", jpeg.substr(0, 12)},
        {"jpeg cut inside its scan", jpeg.substr(0, jpeg.size() - 3)},
        {"jpeg without end marker", jpeg.substr(0, jpeg.size() - 2)},
        {"jpeg scan before frame header", sosFirst},
        {"jpeg zero width", zeroWidth},
        {"jpeg segment longer than the file", hugeSegment},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_FALSE(readImageSize(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                   c.bytes.size(), &why)
                         .has_value());
        // A refusal must also leave a reason, so a path that returns nothing without filling it in
        // fails here.
        EXPECT_FALSE(why.empty());
    }
}

class TextureCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FileUtils::getInstance().setResourceRoot(dir.path());
        FileUtils::getInstance().setResourceDirectory("iphoneHD");
        // Textures are cached by name, so a leftover from another test would be returned instead
        // of the file written by this one.
        TextureCache::getInstance().removeAllTextures();
        AssetMisses::clear();
        LogCapture::setCapturing(true);
        setContentScaleFactor(2.0f);
    }
    void TearDown() override {
        TextureCache::getInstance().removeAllTextures();
        LogCapture::setCapturing(false);
        AssetMisses::clear();
    }
    // gtest builds a new fixture object for each test, and members exist before SetUp, which
    // already reads this path.
    testfiles::TempDir dir;
};

TEST_F(TextureCacheTest, LoadsFromResourceDirectoryBeforeRoot) {
    // The two files share a name but differ in size, so the size of the loaded texture tells which
    // one was picked.
    testfiles::writeFile(dir / "iphoneHD/a/bg.png", makePng(20, 40));
    testfiles::writeFile(dir / "a/bg.png", makePng(2, 4));
    testfiles::writeFile(dir / "only_root.jpg", makeJpeg(10, 6));

    RefPtr<Texture> bg = TextureCache::getInstance().addImage("a/bg.png");
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->pixelsWide(), 20);
    EXPECT_EQ(bg->pixelsHigh(), 40);
    EXPECT_EQ(bg->contentSize(), Size(10, 20));
    EXPECT_EQ(bg->name(), "a/bg.png");
    EXPECT_EQ(bg->path(), dir / "iphoneHD/a/bg.png");

    RefPtr<Texture> root = TextureCache::getInstance().addImage("only_root.jpg");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->path(), dir / "only_root.jpg");
    EXPECT_EQ(TextureCache::getInstance().addImage("a/bg.png"), bg); // cached
    EXPECT_TRUE(AssetMisses::all().empty());
}

TEST_F(TextureCacheTest, MissingMalformedAndUnsafeNamesGiveNullAndOneMissEach) {
    // Moving the root down one level makes "../outside.png" point at a file that really exists, so
    // its refusal cannot be put down to a missing file.
    FileUtils::getInstance().setResourceRoot(dir / "res");
    // Thirty bytes end after the first byte of the header checksum.
    testfiles::writeFile(dir / "res/broken.png", makePng(4, 4).substr(0, 30));
    testfiles::writeFile(dir / "outside.png", makePng(4, 4));
    const char* names[] = {"missing.png", "broken.png", "../outside.png", "/etc/passwd", ""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Emptied for each name, so that the counts of one below belong to this name alone.
        AssetMisses::clear();
        LogCapture::take();
        EXPECT_FALSE(TextureCache::getInstance().addImage(name));
        ASSERT_EQ(AssetMisses::all().size(), 1u);
        EXPECT_EQ(AssetMisses::all()[0].kind, "image");
        EXPECT_EQ(AssetMisses::all()[0].name, name);
        EXPECT_EQ(LogCapture::take().size(), 1u);
        EXPECT_EQ(TextureCache::getInstance().getTextureForKey(name), nullptr);
    }
}

TEST_F(TextureCacheTest, RemoveUnusedKeepsTexturesHeldElsewhere) {
    testfiles::writeFile(dir / "kept.png", makePng(2, 2));
    testfiles::writeFile(dir / "dropped.png", makePng(2, 2));
    RefPtr<Texture> kept = TextureCache::getInstance().addImage("kept.png");
    // The returned reference is dropped at once, which leaves this texture held by the cache
    // alone.
    TextureCache::getInstance().addImage("dropped.png");
    RefPtr<SpriteFrame> frame = SpriteFrame::createWithTexture(kept);

    TextureCache::getInstance().removeUnusedTextures();
    EXPECT_NE(TextureCache::getInstance().getTextureForKey("kept.png"), nullptr);
    EXPECT_EQ(TextureCache::getInstance().getTextureForKey("dropped.png"), nullptr);

    // From here the frame is the only holder outside the cache, so the texture must survive until
    // the frame goes too.
    kept.reset();
    TextureCache::getInstance().removeUnusedTextures();
    EXPECT_NE(TextureCache::getInstance().getTextureForKey("kept.png"), nullptr); // the frame
    frame.reset();
    TextureCache::getInstance().removeUnusedTextures();
    EXPECT_EQ(TextureCache::getInstance().getTextureForKey("kept.png"), nullptr);
}

TEST_F(TextureCacheTest, WholeTextureFrameIsNamedAfterTheImage) {
    testfiles::writeFile(dir / "intro/p1.png", makePng(64, 32));
    // A failed load would pass null on and give a null frame, which the assertion below catches.
    RefPtr<SpriteFrame> frame =
        SpriteFrame::createWithTexture(TextureCache::getInstance().addImage("intro/p1.png"));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->name(), "intro/p1.png");
    EXPECT_EQ(frame->rectInPixels(), Rect(0, 0, 64, 32));
    EXPECT_FALSE(frame->isRotated());
    EXPECT_EQ(frame->contentSize(), Size(32, 16));
    EXPECT_FALSE(SpriteFrame::createWithTexture(nullptr));
}
