// Sprite sheets: any bytes in a sheet file (XML or binary property list) load as a sheet or
// are refused; no frame that is accepted may reach outside its texture.

#include "platform/core/ContentScale.h"
#include "platform/core/FileUtils.h"
#include "platform/core/SpriteFrameCache.h"
#include "platform/core/TextureCache.h"
#include "platform/services/AssetMisses.h"
#include "platform/services/Log.h"
#include "services_TestFiles.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

namespace {

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Frame names the seeds use; a fuzzed sheet that keeps one of them is checked against its
// texture's size below.
const char* const kProbeNames[] = {"a.png", "b.png", "gem1.png", "bar.png", "f3.png"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Log lines go to standard output, which the fuzz runs close (-close_fd_mask=1).
    platform::LogCapture::setCapturing(false);
    platform::LogCapture::setToStderr(false);
    const std::string& dir = fuzzsupport::scratchDir();
    platform::FileUtils::getInstance().setResourceRoot(dir);
    platform::setContentScaleFactor(2.0f);
    // Textures every seed names: the one beside the sheet and one by its own resource name.
    writeFile(dir + "/sheet.png", testfiles::makePng(64, 32));
    writeFile(dir + "/tiles.png", testfiles::makePng(16, 16));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = fuzzsupport::scratchDir();
    writeFile(dir + "/sheet.plist", std::string(reinterpret_cast<const char*>(data), size));

    platform::SpriteFrameCache& cache = platform::SpriteFrameCache::getInstance();
    cache.removeAllSpriteFrames();
    if (cache.addSpriteFramesWithFile("sheet.plist")) {
        for (const char* name : kProbeNames) {
            platform::SpriteFrame* frame = cache.getSpriteFrameByName(name);
            if (!frame || !frame->texture()) continue;
            const platform::Rect r = frame->rectInPixels();
            const float tw = static_cast<float>(frame->texture()->pixelsWide());
            const float th = static_cast<float>(frame->texture()->pixelsHigh());
            const float w = frame->isRotated() ? r.size.height : r.size.width;
            const float h = frame->isRotated() ? r.size.width : r.size.height;
            if (r.origin.x < 0 || r.origin.y < 0 || w < 0 || h < 0 || r.origin.x + w > tw ||
                r.origin.y + h > th)
                fuzzsupport::fail("a frame reaches outside its texture");
        }
    }
    cache.removeAllSpriteFrames();
    platform::AssetMisses::clear();
    return 0;
}
