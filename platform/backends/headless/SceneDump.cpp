/*
 * Turns a node tree into nested JSON objects, parents before children, for the headless dump. Each
 * node gets the common fields, then extra ones found by casting to the engine types, so a game
 * class derived from Label still shows its text. The store text helper hides secret values in the
 * same dump.
 */
#include "platform/backends/headless/SceneDump.h"

#include "platform/backends/headless/JsonWriter.h"
#include "platform/core/Label.h"
#include "platform/core/MenuItem.h"
#include "platform/core/Node.h"
#include "platform/core/ProgressBar.h"
#include "platform/core/Sprite.h"
#include "platform/services/SaveStore.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <string>
#include <typeinfo>

namespace platform::headless {

std::string dumpClassName(const Node& node) {
    // Game classes are named after themselves without each of them having to say so: the
    // dynamic type tells. Engine classes report their own name (a MenuItemSprite is a MenuItem).
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(typeid(node).name(), nullptr, nullptr, &status), std::free);
    if (status != 0 || !demangled) return node.className();
    std::string name = demangled.get();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (name.rfind("platform::", 0) == 0) return node.className();
    // Keeps what follows the last "::", so game::GameLayer is dumped as GameLayer.
    size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

void writeNode(JsonWriter& w, const Node& node, Vec2 windowOffset) {
    w.beginObject();
    w.key("class").value(dumpClassName(node));
    if (auto* sprite = dynamic_cast<const Sprite*>(&node)) {
        if (!sprite->imageName().empty()) w.key("image").value(sprite->imageName());
    }
    Vec2 p = node.getPosition();
    w.key("x").value(p.x);
    w.key("y").value(p.y);
    // A position is relative to the parent, so the parent converts it; a root's position is
    // already in world space.
    Vec2 world = node.getParent() ? node.getParent()->convertToWorldSpace(p) : p;
    w.key("wx").value(world.x + windowOffset.x);
    w.key("wy").value(world.y + windowOffset.y);
    w.key("z").value(node.getZOrder());
    if (node.getTag() != kInvalidTag) w.key("tag").value(node.getTag());
    w.key("visible").value(node.isVisible());
    w.key("scaleX").value(node.getScaleX());
    w.key("scaleY").value(node.getScaleY());
    w.key("rotation").value(node.getRotation());
    // The cast makes sure the opacity is written as a number through the int overload.
    w.key("opacity").value(static_cast<int>(node.getOpacity()));
    if (auto* label = dynamic_cast<const Label*>(&node)) w.key("text").value(label->getString());
    if (auto* bar = dynamic_cast<const ProgressBar*>(&node))
        w.key("percentage").value(bar->getPercentage());
    if (auto* item = dynamic_cast<const MenuItem*>(&node))
        w.key("enabled").value(item->isEnabled());
    const auto& children = node.getChildren();
    // A leaf has no children key at all, rather than an empty array.
    if (!children.empty()) {
        w.key("children").beginArray();
        for (const auto& child : children)
            writeNode(w, *child, windowOffset);
        w.endArray();
    }
    w.endObject();
}

std::string storeTextForDump(const std::string& key, const std::string& text) {
    // An empty text is shown as empty even for a secret key, so a dump still tells whether a
    // secret has been stored.
    return !text.empty() && SaveStore::getInstance().isSecret(key) ? std::string("(hidden)") : text;
}

} // namespace platform::headless
