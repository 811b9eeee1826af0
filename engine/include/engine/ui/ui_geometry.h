#pragma once
// Screen-space geometry of rect nodes (canvases are screen overlays: world x/y are pixels).

#include "engine/core/math.h"

namespace engine {

class Node;

// The axis-aligned bounds of the node's world corners; empty at the node's position for a node
// that is not a rect node.
Rect ScreenRectOf(const Node& node);

}  // namespace engine
