/*
 * Works out one node's opacity and tint from its own values and, where the parent hands its look
 * down, the parent's finished result, so the effect builds up through nested menus.
 */
#include "platform/core/DrawLook.h"

#include "platform/core/Node.h"
#include "platform/core/TableView.h"

#include <cstdint>
#include <cstring>

namespace platform {

DrawLook DrawLook::of(const Node& node, const DrawLook& parent, bool parentCascades) {
    DrawLook look;
    look.opacity = node.getOpacity() / 255.0f;
    look.color = node.getColor();
    if (parentCascades) {
        look.opacity *= parent.opacity;
        // Channels multiply with 255 as full: 128 under 128 gives 64, and a white parent changes
        // nothing.
        look.color = {static_cast<uint8_t>(look.color.r * parent.color.r / 255),
                      static_cast<uint8_t>(look.color.g * parent.color.g / 255),
                      static_cast<uint8_t>(look.color.b * parent.color.b / 255)};
    }
    return look;
}

bool cascadesLook(const Node& node) {
    const char* n = node.className();
    // The match is on the exact name, so a subclass returning another className does not cascade.
    return std::strcmp(n, "Menu") == 0 || std::strcmp(n, "MenuItem") == 0 ||
           std::strcmp(n, "MenuItemSprite") == 0 || std::strcmp(n, "MenuItemImage") == 0;
}

const TableView* clippingTable(const Node& node) {
    const auto* table = dynamic_cast<const TableView*>(&node);
    return table && table->isClippingToBounds() ? table : nullptr;
}

} // namespace platform
