#pragma once

#include <string>
#include <vector>

namespace platform {

// Every image, frame, sheet or sound the game asked for and the asset set did not have. The
// headless backend reports them; the asset test fails when any was recorded.
struct AssetMiss {
    std::string kind; // "image", "frame", "sheet", "sound", "font"
    std::string name;
};

class AssetMisses {
  public:
    static void record(const std::string& kind, const std::string& name);
    static const std::vector<AssetMiss>& all();
    static void clear();
};

} // namespace platform
