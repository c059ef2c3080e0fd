#pragma once

#include "platform/core/Geometry.h"

#include <string>

namespace platform {
class Node;
}

namespace platform::headless {

class JsonWriter;

// Writes a node and its children as the dump's node objects. `windowOffset` shifts window
// positions (a scene sliding in during a transition).
void writeNode(JsonWriter& w, const Node& node, Vec2 windowOffset);

// The class name the dump shows: the game's class name for game classes, the platform's for
// engine nodes.
std::string dumpClassName(const Node& node);

// A save-store value as a dump may show it: a key the game marked secret shows "(hidden)"
// when set.
std::string storeTextForDump(const std::string& key, const std::string& text);

} // namespace platform::headless
