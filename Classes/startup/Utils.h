#pragma once

#include "startup/DataDict.h"

#include <string>

namespace platform {
class JsonValue;
}

// The conversion of JSON texts (the settings document, the server's replies) into nested
// dictionaries and lists of texts.
class Utils {
  public:
    // A new dictionary holding the converted text; empty (and a log line) when it does not
    // parse.
    static platform::RefPtr<DataDict> getJsonDataFromString(const std::string& text);

    // Converts the children of `node` into `container`: a DataList when isArray, else a
    // DataDict. Containers are made for nested arrays and objects; scalars become texts.
    static void parseJSON(const platform::JsonValue* node, platform::Ref* container, bool isArray);

    // The C atoi rule (leading blanks, optional sign, digits; no digits gives 0), but a value
    // beyond the int range saturates instead of being undefined.
    static int toInt(const std::string& text);
};
