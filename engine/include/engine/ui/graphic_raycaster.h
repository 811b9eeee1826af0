#pragma once
// Marks a canvas whose graphics pointer hit tests may reach. Holds no state: a canvas without one
// is drawn but, on a device, receives no pointer input.

#include "engine/core/component.h"

namespace engine {

class GraphicRaycaster : public Component {};

}  // namespace engine
