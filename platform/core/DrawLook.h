#pragma once

#include "platform/core/Geometry.h"

namespace platform {

class Node;
class TableView;

// The opacity and tint a node is drawn with, the same rule for every drawing backend.
struct DrawLook {
    float opacity = 1; // 0..1
    Color3B color;

    // The look `node` is drawn with: its own, times its parent's when the parent hands its look
    // down (see cascadesLook).
    static DrawLook of(const Node& node, const DrawLook& parent, bool parentCascades);
};

// Menus and their items hand their look down to the images they are made of, so that fading
// or dimming a menu (a disabled item) shows on its pictures.
bool cascadesLook(const Node& node);

// A table view that shows only the rows inside its view rectangle; null for any other node.
const TableView* clippingTable(const Node& node);

} // namespace platform
