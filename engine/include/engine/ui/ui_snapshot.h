#pragma once
// Seeing the UI: one walk over what would be drawn, written as data (a UI dump, for tests) or
// drawn with cairo (a PNG or SVG snapshot, for people).
//
// The walk visits canvases in sorting order (equal orders in hierarchy order, active scene
// first), and within a canvas the active nodes depth first, each enabled graphic once. Masks
// clip their descendants (a mask whose graphic is hidden draws nothing itself). Drawing: images
// as rectangles filled in their colour, raw images and tiled images as tiles (the texture's or
// sprite's size, or the uv rect's repeat), texts in their colour and size (outline effects as
// shifted copies behind), other meshes as vertex-coloured triangles. Screen pixels, origin
// bottom-left (the picture is flipped to have it upright). Frame-loop thread only.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/ui/graphic.h"

namespace engine {

class World;

struct UiDrawItem {
  std::string path;  // node names from the root, joined by '/'
  std::string kind;  // the graphic's type name: "Image", "Text", "RawImage", "UiMesh", ...
  Rect rect;         // screen bounds of the node's rect
  Color color;
  std::string text;  // texts only
  int font_size = 0;
  std::vector<UiVertex> vertices;  // screen space, after mesh effects
  std::optional<Rect> clip;        // screen rect of the masks above, intersected
  int sorting_order = 0;
  std::vector<Rect> tiles;  // raw and tiled images
  std::vector<std::pair<Vec2, Color>> outline;  // texts: offsets and colours of outline copies
};

std::vector<UiDrawItem> WalkUi(World& world);

// The walk as JSON: {"screen": [w, h], "items": [{"path", "kind", "rect": [x, y, w, h],
// "color": [r, g, b, a], "text", "fontSize", "vertices": count, "clip": [x, y, w, h]}]}.
std::string UiDumpJson(const std::vector<UiDrawItem>& items, int screen_width, int screen_height);

// Draws the walk into `path` (.png or .svg by extension) at the screen's size. Returns an error
// text, empty on success.
std::string WriteUiSnapshot(const std::vector<UiDrawItem>& items, int screen_width, int screen_height,
                            const std::filesystem::path& path);

}  // namespace engine
