// The scenario-script parser: every line parses to a command, to nothing (blank or comment)
// or to an error that says why, and the numbers it accepts are usable as they stand.

#include "platform/backends/headless/ScriptCommand.h"

#include "FuzzSupport.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

using platform::headless::parseScriptLine;
using platform::headless::ScriptCommand;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const auto result = parseScriptLine(text.substr(start, end - start));
        if (!result.ok() && result.command) fuzzsupport::fail("an error with a command");
        if (result.command) {
            const ScriptCommand& c = *result.command;
            if (!std::isfinite(c.seconds) || c.seconds < 0)
                fuzzsupport::fail("advance by an unusable time");
            if (!std::isfinite(c.x) || !std::isfinite(c.y))
                fuzzsupport::fail("a touch off the map");
            if (c.index < 0) fuzzsupport::fail("a negative index");
        }
        start = end + 1;
    }
    return 0;
}
