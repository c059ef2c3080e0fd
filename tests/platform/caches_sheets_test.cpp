/*
 * Drives the sprite frame cache with plist sheets written to a temporary resource root: loading,
 * refusing, replacing and removing them. Small builders put together the XML for a frame, a sheet
 * and the plist wrapper, and most tests write the result along with the PNG it names. Loading a
 * sheet also brings its image into the texture cache, and cached frames keep that texture in use,
 * so the fixture empties both caches and tests remove sheets before asking for unused textures.
 * Rectangles and offsets are checked in pixels, while content sizes are halved by the content
 * scale of 2.
 */
#include "platform/core/ContentScale.h"
#include "platform/core/FileUtils.h"
#include "platform/core/SpriteFrameCache.h"
#include "platform/core/TextureCache.h"
#include "platform/services/AssetMisses.h"
#include "platform/services/Log.h"
#include "services_TestFiles.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// The body goes in verbatim and has to be the single root element. Some cases pass an unsuitable
// or unclosed one on purpose.
std::string plistXml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">" +
           body + "</plist>\n";
}

// Writes one key and dict pair with the format 2 key names, so calls can be joined with + to fill
// a sheet. Nothing is escaped, so a name must not hold XML special characters. An empty source is
// written as {1,1}, enough for tests that do not check the original size.
std::string format2Frame(const std::string& name, const std::string& frame, bool rotated,
                         const std::string& offset = "{0,0}", const std::string& source = "") {
    return "<key>" + name + "</key><dict><key>frame</key><string>" + frame +
           "</string><key>offset</key><string>" + offset + "</string><key>rotated</key>" +
           (rotated ? "<true/>" : "<false/>") + "<key>sourceSize</key><string>" +
           (source.empty() ? "{1,1}" : source) + "</string></dict>";
}

// The format number is written as given and does not change how frames are laid out: the caller
// must pass frames that use the matching key names. The texture name lands in the metadata, where
// the cache looks for it.
std::string sheet(const std::string& frames, int format, const std::string& texture) {
    return plistXml("<dict><key>frames</key><dict>" + frames +
                    "</dict><key>metadata</key><dict><key>format</key><integer>" +
                    std::to_string(format) + "</integer><key>textureFileName</key><string>" +
                    texture + "</string></dict></dict>");
}

class SheetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FileUtils::getInstance().setResourceRoot(dir.path());
        FileUtils::getInstance().setResourceDirectory("iphoneHD");
        // Both caches outlive a test and go by name, and the tests here reuse names such as t.png
        // and one.plist with different contents.
        SpriteFrameCache::getInstance().removeAllSpriteFrames();
        TextureCache::getInstance().removeAllTextures();
        AssetMisses::clear();
        LogCapture::setCapturing(true);
        setContentScaleFactor(2.0f);
    }
    void TearDown() override {
        SpriteFrameCache::getInstance().removeAllSpriteFrames();
        TextureCache::getInstance().removeAllTextures();
        LogCapture::setCapturing(false);
        AssetMisses::clear();
    }
    SpriteFrameCache& cache() { return SpriteFrameCache::getInstance(); }
    testfiles::TempDir dir;
};

} // namespace

TEST_F(SheetTest, Format2FramesWithRotationAndOffsets) {
    // Both frames fit: the rotated bar starts at x=20 and takes 40 across, ending at 60 of 64, and
    // 10 down of 32.
    testfiles::writeFile(dir / "game/tiles.png", testfiles::makePng(64, 32));
    testfiles::writeFile(
        dir / "game/tiles.plist",
        sheet(format2Frame("gem1.png", "{{0,0},{20,30}}", false, "{1,-2}", "{24,32}") +
                  // rotated: 10 wide, 40 high, stored as 40 across and 10 down
                  format2Frame("bar.png", "{{20,0},{10,40}}", true, "{0,0}", "{10,40}"),
              2, "tiles.png"));

    ASSERT_TRUE(cache().addSpriteFramesWithFile("game/tiles.plist"));
    EXPECT_TRUE(cache().isSheetLoaded("game/tiles.plist"));
    // A plain pointer is enough here because the cache holds the frame while its sheet stays
    // loaded. A test that needs a frame to count as used takes a RefPtr instead.
    SpriteFrame* gem = cache().getSpriteFrameByName("gem1.png");
    ASSERT_NE(gem, nullptr);
    EXPECT_EQ(gem->name(), "gem1.png");
    EXPECT_EQ(gem->rectInPixels(), Rect(0, 0, 20, 30));
    EXPECT_FALSE(gem->isRotated());
    EXPECT_EQ(gem->offsetInPixels(), Vec2(1, -2));
    EXPECT_EQ(gem->originalSizeInPixels(), Size(24, 32));
    // Comes from the original size of 24 by 32, not from the 20 by 30 rectangle, divided by the
    // content scale of 2.
    EXPECT_EQ(gem->contentSize(), Size(12, 16));
    ASSERT_NE(gem->texture(), nullptr);
    EXPECT_EQ(gem->texture()->name(), "game/tiles.png"); // resolved beside the plist

    SpriteFrame* bar = cache().getSpriteFrameByName("bar.png");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isRotated());
    // The rectangle keeps the upright size, 10 by 40, even though the image stores it turned.
    EXPECT_EQ(bar->rectInPixels(), Rect(20, 0, 10, 40));
    EXPECT_EQ(bar->texture(), gem->texture());
    EXPECT_TRUE(AssetMisses::all().empty());
}

TEST_F(SheetTest, Format3KeysAndTextureFoundAsResourceName) {
    // The sheet lies in sheets/, so there is no shared/atlas.png beside it. The texture can be
    // found only by treating its name as a resource name, which then also becomes the texture's
    // name.
    testfiles::writeFile(dir / "iphoneHD/shared/atlas.png", testfiles::makePng(32, 32));
    // Format 3 has its own key names for the same facts. Turned, this 6 by 8 frame takes 8 across
    // and 6 down from (2,4), well within 32 by 32.
    std::string frame = "<key>f3.png</key><dict>"
                        "<key>textureRect</key><string>{{2,4},{6,8}}</string>"
                        "<key>textureRotated</key><true/>"
                        "<key>spriteOffset</key><string>{0.5,1}</string>"
                        "<key>spriteSourceSize</key><string>{10,10}</string>"
                        "<key>spriteSize</key><string>{6,8}</string></dict>";
    testfiles::writeFile(dir / "sheets/s3.plist", sheet(frame, 3, "shared/atlas.png"));

    ASSERT_TRUE(cache().addSpriteFramesWithFile("sheets/s3.plist"));
    SpriteFrame* f = cache().getSpriteFrameByName("f3.png");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isRotated());
    EXPECT_EQ(f->rectInPixels(), Rect(2, 4, 6, 8));
    EXPECT_EQ(f->offsetInPixels(), Vec2(0.5f, 1));
    EXPECT_EQ(f->originalSizeInPixels(), Size(10, 10));
    EXPECT_EQ(f->texture()->name(), "shared/atlas.png");
}

TEST_F(SheetTest, BinaryPlistLoads) {
    testfiles::writeFile(dir / "binsheet.png", testfiles::makePng(32, 32));
    // The builders above write only XML, so the binary sheet is a stored fixture. The values
    // expected below mirror its contents and must change along with it.
    testfiles::writeFile(dir / "binsheet.plist", testfiles::readFile(std::string(PB_TEST_FIXTURES) +
                                                                     "/platform/binsheet.plist"));
    ASSERT_TRUE(cache().addSpriteFramesWithFile("binsheet.plist"));
    SpriteFrame* tile = cache().getSpriteFrameByName("b_tile.png");
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->isRotated());
    EXPECT_EQ(tile->offsetInPixels(), Vec2(1, -1));
    EXPECT_EQ(tile->originalSizeInPixels(), Size(14, 16));
    EXPECT_NE(cache().getSpriteFrameByName("b_plain.png"), nullptr);
}

TEST_F(SheetTest, FramesOutsideTheTextureAreSkippedWithALogLine) {
    testfiles::writeFile(dir / "t.png", testfiles::makePng(16, 16));
    // The texture is 16 by 16. ok.png fills it exactly, so touching the edge is allowed. wide.png
    // ends at 8+9=17, rot.png at 8+12=20 once turned, neg.png starts at -1, and junk.png has no
    // numbers at all.
    testfiles::writeFile(dir / "t.plist",
                         sheet(format2Frame("ok.png", "{{0,0},{16,16}}", false) +
                                   format2Frame("wide.png", "{{8,0},{9,4}}", false) +
                                   // fits unrotated (4x12 at x=8) but rotated it needs 12 across
                                   format2Frame("rot.png", "{{8,0},{4,12}}", true) +
                                   format2Frame("neg.png", "{{-1,0},{2,2}}", false) +
                                   format2Frame("junk.png", "{{a,b},{c,d}}", false),
                               2, "t.png"));
    // Drops lines logged so far, so the count at the end covers this load alone: one line for each
    // of the four skipped frames.
    LogCapture::take();
    // Bad frames do not fail the sheet; it still loads with those that fit.
    ASSERT_TRUE(cache().addSpriteFramesWithFile("t.plist"));
    EXPECT_NE(cache().getSpriteFrameByName("ok.png"), nullptr);
    for (const char* skipped : {"wide.png", "rot.png", "neg.png", "junk.png"}) {
        SCOPED_TRACE(skipped);
        EXPECT_EQ(cache().getSpriteFrameByName(skipped), nullptr);
    }
    EXPECT_EQ(LogCapture::take().size(), 4u);
}

TEST_F(SheetTest, MissingOrMalformedSheetsFailWithOneMiss) {
    testfiles::writeFile(dir / "t.png", testfiles::makePng(8, 8));
    // Grows to about 700 KB of arrays that are never closed. A reader that recursed once per level
    // could run out of stack, so the sheet has to be refused before that.
    std::string deep = "<dict><key>frames</key>";
    for (int i = 0; i < 100000; ++i)
        deep += "<array>";
    // Five MiB of spaces inside the frames dict give well-formed XML with almost no nesting, so
    // the case is about size and not depth.
    std::string bigButFlat = sheet(std::string(5 * 1024 * 1024, ' '), 2, "t.png");
    // A format number no int can hold (found by fuzzing: the conversion itself was the fault).
    std::string hugeFormat = sheet(format2Frame("a.png", "{{0,0},{1,1}}", false), 2, "t.png");
    // The replaced text is 20 characters long: 9 for the opening tag, 1 for the digit and 10 for
    // the closing tag. If the builder wrote the format differently, find would fail and replace
    // would throw.
    hugeFormat.replace(hugeFormat.find("<integer>2</integer>"), 20, "<real>1e300</real>");
    // Each entry breaks the load at a different stage, from finding the file to reading the
    // format. The truncated XML is cut at 200 characters, inside the name of its first frame. The
    // truncated binary is 11 bytes: the magic and the start of a dictionary, with no trailer.
    struct Case {
        const char* what;
        std::string file; // empty: not written at all
    } cases[] = {
        {"missing", ""},
        {"not a plist", "this is not a property list"},
        {"truncated xml",
         sheet(format2Frame("a.png", "{{0,0},{1,1}}", false), 2, "t.png").substr(0, 200)},
        {"root is an array", plistXml("<array><string>x</string></array>")},
        {"no frames", plistXml("<dict><key>metadata</key><dict/></dict>")},
        {"texture missing", sheet(format2Frame("a.png", "{{0,0},{1,1}}", false), 2, "nope.png")},
        {"unknown format", sheet(format2Frame("a.png", "{{0,0},{1,1}}", false), 9, "t.png")},
        {"format beyond any int", hugeFormat},
        // A binary sheet whose frame name holds a NUL: the plist library asserts on it.
        {"a key with a NUL inside",
         testfiles::readFile(std::string(PB_TEST_FIXTURES) + "/platform/sheet-nul-in-key.plist")},
        {"nested 100000 deep", plistXml(deep)},
        {"over the size cap", bigButFlat},
        {"truncated binary", "bplist00\xd2\x01\x02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The label becomes part of the file name, so each case has a file and a cache key of its
        // own.
        const std::string name = std::string("bad/") + c.what + ".plist";
        if (!c.file.empty()) testfiles::writeFile(dir / name, c.file);
        AssetMisses::clear();
        LogCapture::take();
        EXPECT_FALSE(cache().addSpriteFramesWithFile(name));
        EXPECT_FALSE(cache().isSheetLoaded(name));
        // Looks for a miss of the right kind and name instead of counting, so misses of another
        // kind do not disturb the check.
        bool sheetMiss = false;
        for (const AssetMiss& m : AssetMisses::all())
            sheetMiss |= m.kind == "sheet" && m.name == name;
        EXPECT_TRUE(sheetMiss);
        EXPECT_FALSE(LogCapture::take().empty());
    }
}

TEST_F(SheetTest, RemovingASheetKeepsFramesAnotherSheetReplaced) {
    testfiles::writeFile(dir / "t.png", testfiles::makePng(8, 8));
    testfiles::writeFile(dir / "one.plist",
                         sheet(format2Frame("shared.png", "{{0,0},{1,1}}", false) +
                                   format2Frame("only1.png", "{{1,1},{1,1}}", false),
                               2, "t.png"));
    testfiles::writeFile(dir / "two.plist",
                         sheet(format2Frame("shared.png", "{{2,2},{1,1}}", false), 2, "t.png"));
    ASSERT_TRUE(cache().addSpriteFramesWithFile("one.plist"));
    ASSERT_TRUE(cache().addSpriteFramesWithFile("two.plist"));
    // Loading a sheet again does not move it to the front: shared.png must stay with two.plist,
    // whose rectangle starts at (2,2).
    ASSERT_TRUE(cache().addSpriteFramesWithFile("one.plist")); // loaded already: harmless
    EXPECT_EQ(cache().getSpriteFrameByName("shared.png")->rectInPixels().origin, Vec2(2, 2));

    // Takes away only1.png, which no other sheet has, but must leave shared.png, which now
    // resolves to the frame from two.plist.
    cache().removeSpriteFramesFromFile("one.plist");
    EXPECT_FALSE(cache().isSheetLoaded("one.plist"));
    EXPECT_EQ(cache().getSpriteFrameByName("only1.png"), nullptr);
    ASSERT_NE(cache().getSpriteFrameByName("shared.png"), nullptr);
    EXPECT_EQ(cache().getSpriteFrameByName("shared.png")->rectInPixels().origin, Vec2(2, 2));

    cache().removeSpriteFramesFromFile("two.plist");
    EXPECT_EQ(cache().getSpriteFrameByName("shared.png"), nullptr);
    // With both sheets removed no frame holds the texture any more, so this call can drop it.
    TextureCache::getInstance().removeUnusedTextures();
    EXPECT_EQ(TextureCache::getInstance().getTextureForKey("t.png"), nullptr);
}

// Several screens ship a sheet with their own "back_up.png": leaving the screen whose sheet was
// loaded last must give the name back to a sheet that is still loaded, or the next screen of
// the first sheet finds neither its frame nor a file of that name.
TEST_F(SheetTest, RemovingTheNewerSheetGivesSharedNamesBackToTheOlder) {
    // Two images, so that the texture name shows which sheet a shared frame came from.
    testfiles::writeFile(dir / "t.png", testfiles::makePng(8, 8));
    testfiles::writeFile(dir / "u.png", testfiles::makePng(8, 8));
    testfiles::writeFile(dir / "one.plist",
                         sheet(format2Frame("shared.png", "{{0,0},{1,1}}", false), 2, "t.png"));
    testfiles::writeFile(dir / "two.plist",
                         sheet(format2Frame("shared.png", "{{2,2},{1,1}}", false), 2, "u.png"));
    ASSERT_TRUE(cache().addSpriteFramesWithFile("one.plist"));
    ASSERT_TRUE(cache().addSpriteFramesWithFile("two.plist"));
    EXPECT_EQ(cache().getSpriteFrameByName("shared.png")->texture()->name(), "u.png");

    cache().removeSpriteFramesFromFile("two.plist");
    ASSERT_TRUE(cache().isSheetLoaded("one.plist"));
    SpriteFrame* back = cache().getSpriteFrameByName("shared.png");
    ASSERT_NE(back, nullptr) << "a loaded sheet's frame name must resolve";
    EXPECT_EQ(back->texture()->name(), "t.png");
    EXPECT_EQ(back->rectInPixels().origin, Vec2(0, 0));
    // Loading the older sheet again is still harmless and changes nothing.
    ASSERT_TRUE(cache().addSpriteFramesWithFile("one.plist"));
    // Compares pointers, not contents: the reload must keep the very same frame object, or
    // anything that already shows it would part from the cache.
    EXPECT_EQ(cache().getSpriteFrameByName("shared.png"), back);

    TextureCache::getInstance().removeUnusedTextures();
    // The removed sheet had the only frame on u.png, while t.png is still held by the frame of the
    // sheet that stays.
    EXPECT_EQ(TextureCache::getInstance().getTextureForKey("u.png"), nullptr);
    EXPECT_NE(TextureCache::getInstance().getTextureForKey("t.png"), nullptr);
}

TEST_F(SheetTest, RemoveUnusedDropsWholeSheetsThatNothingShows) {
    testfiles::writeFile(dir / "t.png", testfiles::makePng(8, 8));
    testfiles::writeFile(dir / "u.png", testfiles::makePng(8, 8));
    testfiles::writeFile(dir / "shown.plist",
                         sheet(format2Frame("a.png", "{{0,0},{1,1}}", false) +
                                   format2Frame("b.png", "{{1,1},{1,1}}", false),
                               2, "t.png"));
    testfiles::writeFile(dir / "left.plist",
                         sheet(format2Frame("c.png", "{{0,0},{1,1}}", false), 2, "u.png"));
    ASSERT_TRUE(cache().addSpriteFramesWithFile("shown.plist"));
    ASSERT_TRUE(cache().addSpriteFramesWithFile("left.plist"));
    // One frame of the first sheet is on screen; nothing shows the second sheet.
    RefPtr<SpriteFrame> onScreen(cache().getSpriteFrameByName("a.png"));

    // Sheets go first: their cached frames hold references to the textures, so in the opposite
    // order u.png would still be in use and would stay.
    cache().removeUnusedSpriteFrames();
    TextureCache::getInstance().removeUnusedTextures();
    EXPECT_FALSE(cache().isSheetLoaded("left.plist"));
    EXPECT_EQ(cache().getSpriteFrameByName("c.png"), nullptr);
    EXPECT_EQ(TextureCache::getInstance().getTextureForKey("u.png"), nullptr);
    // A sheet in use stays whole, its unused frames included, and so does its texture.
    EXPECT_TRUE(cache().isSheetLoaded("shown.plist"));
    EXPECT_NE(cache().getSpriteFrameByName("b.png"), nullptr);
    EXPECT_EQ(TextureCache::getInstance().getTextureForKey("t.png"), onScreen->texture());

    // A dropped sheet loads again in full.
    ASSERT_TRUE(cache().addSpriteFramesWithFile("left.plist"));
    EXPECT_NE(cache().getSpriteFrameByName("c.png"), nullptr);
}
