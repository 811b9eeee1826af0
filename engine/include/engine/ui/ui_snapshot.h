#pragma once
// Seeing the UI: one walk over what would be drawn, written as data (a UI dump, for tests) or
// drawn with cairo (a PNG or SVG snapshot, for people).
//
// The walk visits canvases in sorting order (equal orders in hierarchy order, active scene
// first), and within a canvas the active nodes depth first, each enabled graphic once. Enabled
// sprite renderers with a sprite, on any active node, join the same order by their own sorting
// order, as their bounds (world x/y are pixels, as for canvases; not clipped by masks). Masks
// clip their descendants (a mask whose graphic is hidden draws nothing itself). Drawing: images
// as rectangles filled in their colour, raw images and tiled images as tiles (the texture's or
// sprite's size, or the uv rect's repeat), texts in their colour and size (outline effects as
// shifted copies behind), sprites (no pixels headless) as quads in the renderer's colour with a
// corner notch that the flips move, other meshes as vertex-coloured triangles. Screen pixels, origin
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
  bool rich_text = false;  // texts: recognised tags are markup
  std::vector<UiVertex> vertices;  // screen space, after mesh effects
  size_t base_vertices = 0;        // before mesh effects
  std::optional<Rect> clip;        // screen rect of the masks above, intersected
  int sorting_order = 0;
  std::vector<Rect> tiles;  // raw and tiled images
  std::vector<std::pair<Vec2, Color>> outline;  // texts: offsets and colours of outline copies
  std::string sprite;                           // sprite renderers: the sprite's name
  bool flip_x = false, flip_y = false;
};

// A camera on an active node, with the part of the screen it draws into.
struct UiCameraItem {
  std::string path;
  Rect viewport;    // normalised
  Rect pixel_rect;  // screen pixels
  float depth = 0;
};

std::vector<UiDrawItem> WalkUi(World& world);
// Cameras in depth order (equal depths in hierarchy order).
std::vector<UiCameraItem> WalkCameras(World& world);

// The walk as JSON: {"screen": [w, h], "cameras": [{"path", "viewport": [x, y, w, h],
// "pixelRect": [x, y, w, h], "depth"}], "items": [{"path", "kind", "rect": [x, y, w, h],
// "color": [r, g, b, a], "text", "fontSize", "vertices": count, "baseVertices": count before
// mesh effects, "sortingOrder", "clip": [x, y, w, h], and for kind "SpriteRenderer" "sprite",
// "flipX", "flipY"}]}.
std::string UiDumpJson(const std::vector<UiDrawItem>& items, int screen_width, int screen_height,
                       const std::vector<UiCameraItem>& cameras = {});

// Draws the walk into `path` (.png or .svg by extension) at the screen's size: camera viewports
// as lighter panels with an edge over the backdrop, then the items; a text whose mesh effects
// added overdraw beyond its outline copies (a bold effect) is drawn in a bold face, and a rich
// text's tags are markup (<color=...> with #rrggbb[aa] or a plain colour name colours what follows).
// Returns an error text, empty on success.
std::string WriteUiSnapshot(const std::vector<UiDrawItem>& items, int screen_width, int screen_height,
                            const std::filesystem::path& path, const std::vector<UiCameraItem>& cameras = {});

}  // namespace engine
