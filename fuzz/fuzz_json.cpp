// The JSON reader and the game's conversion of a text (settings document or a server reply)
// into nested dictionaries. Any input must come back as a tree or a refusal, never a crash,
// and a refusal must leave the converted dictionary empty.

#include "platform/services/Json.h"
#include "platform/services/Log.h"
#include "startup/Utils.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Log lines go to standard output, which the fuzz runs close (-close_fd_mask=1).
    platform::LogCapture::setCapturing(false);
    platform::LogCapture::setToStderr(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::string error;
    std::unique_ptr<platform::JsonValue> tree = platform::Json::parse(text, &error);
    if (!tree && error.empty()) fuzzsupport::fail("a refusal without a reason");

    platform::RefPtr<DataDict> dict = Utils::getJsonDataFromString(text);
    if (!dict) fuzzsupport::fail("conversion returned nothing");
    if (!tree && dict->size() != 0) fuzzsupport::fail("a refused text converted to entries");
    if (tree && tree->kind() == platform::JsonKind::Object && tree->children().empty() &&
        dict->size() != 0)
        fuzzsupport::fail("an empty object converted to entries");

    (void)Utils::toInt(text);
    return 0;
}
