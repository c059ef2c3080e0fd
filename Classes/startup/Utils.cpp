/*
 * Converts JSON text into nested DataDict and DataList objects and setting texts into ints.
 * getJsonDataFromString() makes the root dictionary, and parseJSON() fills it depth first, calling
 * itself for each nested container.
 */
#include "startup/Utils.h"

#include "platform/services/Json.h"
#include "platform/services/Log.h"

#include "pbcommon/SettingsLimits.h"

#include <cassert>
#include <climits>

platform::RefPtr<DataDict> Utils::getJsonDataFromString(const std::string& text) {
    platform::RefPtr<DataDict> dict = DataDict::create();
    std::unique_ptr<platform::JsonValue> root = platform::Json::parse(text);
    // A null root only logs and leaves the dictionary empty, so callers get a non-null result
    // either way.
    parseJSON(root.get(), dict.get(), false);
    return dict;
}

void Utils::parseJSON(const platform::JsonValue* node, platform::Ref* container, bool isArray) {
    if (!node) {
        platform::logLine("Invalid JSON Node1");
        return;
    }
    // Under NDEBUG these asserts vanish and the static_casts below trust isArray, so it must match
    // the container's real type.
    assert(container && "parseJSON needs a container to fill");
    assert((isArray ? dynamic_cast<DataList*>(container) != nullptr
                    : dynamic_cast<DataDict*>(container) != nullptr) &&
           "parseJSON: pass a DataList with isArray true, a DataDict otherwise");
    auto store = [&](const std::string& name, DataValue value) {
        if (isArray)
            static_cast<DataList*>(container)->push_back(std::move(value));
        else
            static_cast<DataDict*>(container)->set(name, std::move(value));
    };
    for (const auto& child : node->children()) {
        if (!child) {
            platform::logLine("Invalid JSON Node2");
            // Children stored before this point stay in the container.
            return;
        }
        const std::string& name = child->name();
        if (child->kind() == platform::JsonKind::Array) {
            platform::RefPtr<DataList> list = DataList::create();
            // Stored first and filled afterwards: the value shares the same list object, so later
            // additions show up in it.
            store(name, DataValue(list));
            parseJSON(child.get(), list.get(), true);
        } else if (child->kind() == platform::JsonKind::Object) {
            platform::RefPtr<DataDict> dict = DataDict::create();
            store(name, DataValue(dict));
            parseJSON(child.get(), dict.get(), false);
        } else {
            store(name, DataValue(child->text()));
        }
    }
}

int Utils::toInt(const std::string& text) {
    return pbcommon::readSettingNumber(text);
}
