#pragma once

#include "platform/services/PlistReader.h"

namespace platform {

// The browser build's reader of the XML property lists our asset generator writes (the
// browser has no libplist); see WebPlistReader.cpp for what it accepts.
class WebPlistReader : public PlistReader {
  public:
    std::optional<PlistNode> parse(const char* data, size_t size) override;
};

} // namespace platform
