#pragma once

#include "platform/services/PlistReader.h"

namespace platform {

// Property lists through libplist (XML and binary), copied into the engine's own tree.
class LibplistReader : public PlistReader {
  public:
    std::optional<PlistNode> parse(const char* data, size_t size) override;
};

} // namespace platform
