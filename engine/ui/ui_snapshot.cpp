/*
 * Turns the draw items and cameras gathered from a world into a JSON description or a PNG or SVG
 * picture. The picture is an approximation made with cairo: text in a generic font, images as flat
 * rectangles, sprites as marked boxes and other graphics as coloured triangles. WriteUiSnapshot
 * paints the backdrop, then the cameras, then the items in the order given, so callers must pass
 * them sorted back to front. Coordinates have their origin at the bottom left, and the y axis is
 * flipped once for the whole surface.
 */
#include "engine/ui/ui_snapshot.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "engine/core/utf8.h"
#include "engine/ui/text.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace engine {
namespace {

void WriteRect(rapidjson::Writer<rapidjson::StringBuffer>& w, Rect r) {
  w.StartArray();
  for (float v : {r.x, r.y, r.width, r.height}) w.Double(v);
  w.EndArray();
}

// Non-finite values are tested first because std::clamp would let NaN through. 1.5 becomes 1, and
// NaN or infinity becomes 0.
double Clamp01(float v) {
  return std::isfinite(v) ? std::clamp(static_cast<double>(v), 0.0, 1.0) : 0.0;
}

void SetColor(cairo_t* cr, Color c) {
  cairo_set_source_rgba(cr, Clamp01(c.r), Clamp01(c.g), Clamp01(c.b), Clamp01(c.a));
}

// A rectangle filled in `fill`, edged in black at `edge` times the fill's alpha.
void FillEdged(cairo_t* cr, Rect r, Color fill, double edge) {
  // The path is kept after the fill so that the stroke follows the same rectangle. With a fill
  // alpha of 0.5 and an edge of 0.6, the border has an alpha of 0.3.
  SetColor(cr, fill);
  cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, edge * Clamp01(fill.a));
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

// A colour tag's value: "#rrggbb", "#rrggbbaa" or a few plain names; `fallback` otherwise.
Color TagColor(std::string_view value, Color fallback) {
  struct Named {
    std::string_view name;
    Color color;
  } static constexpr kNames[] = {{"red", {1, 0, 0, 1}},      {"green", {0, 0.5f, 0, 1}}, {"lime", {0, 1, 0, 1}},
                                 {"blue", {0, 0, 1, 1}},     {"yellow", {1, 0.92f, 0.016f, 1}},
                                 {"white", {1, 1, 1, 1}},    {"black", {0, 0, 0, 1}},    {"orange", {1, 0.65f, 0, 1}},
                                 {"cyan", {0, 1, 1, 1}},     {"grey", {0.5f, 0.5f, 0.5f, 1}}};
  for (const auto& n : kNames)
    if (value == n.name) return n.color;
  // A hash with six or eight digits makes 7 or 9 characters.
  if (value.size() != 7 && value.size() != 9) return fallback;
  if (value[0] != '#') return fallback;
  // Alpha starts at 1 so that a six-digit value is opaque before the fallback's alpha is applied.
  float channels[4] = {0, 0, 0, 1};
  // Each step reads the two digits after position i: a length of 7 gives i = 0, 2, 4 and a length
  // of 9 adds i = 6 for alpha.
  for (size_t i = 0; i + 1 < value.size(); i += 2) {
    unsigned v = 0;
    for (char c : value.substr(i + 1, 2)) {
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return fallback;
    }
    channels[i / 2] = v / 255.0f;
  }
  // Alpha is scaled by the enclosing colour, so a tag inside faded text stays faded: "80" is
  // 128/255, about 0.5, and under an alpha of 0.5 it ends near 0.25.
  return {channels[0], channels[1], channels[2], channels[3] * fallback.a};
}

// Draws one line of a label from the current point, tags as markup when `rich`; `stack` holds
// the open colour tags, carried from line to line.
void ShowLine(cairo_t* cr, const std::string& line, bool rich, Color base, bool use_tags, std::vector<Color>& stack) {
  if (!rich) {
    SetColor(cr, base);
    cairo_show_text(cr, line.c_str());
    return;
  }
  std::u32string cps = Utf8ToCodePoints(line);
  // Pushed for the first rich line only; later lines find the stack filled and go on in the colour
  // left open.
  if (stack.empty()) stack.push_back(base);
  std::string run;
  // Draws the text gathered so far in the colour in force. It must run before a tag changes the
  // stack. cairo_show_text moves the current point forward, so the next run continues where this
  // one ended.
  auto flush = [&] {
    if (run.empty()) return;
    SetColor(cr, use_tags ? stack.back() : base);
    cairo_show_text(cr, run.c_str());
    run.clear();
  };
  for (size_t i = 0; i < cps.size(); ++i) {
    if (size_t tag = Text::RichTagLength(cps, i); tag > 0) {
      flush();
      // Tags other than colour match neither branch below, so they are dropped from the output
      // without effect.
      std::u32string_view t(cps.data() + i, tag);
      if (t.starts_with(U"<color=")) {
        std::string value;
        // Skips the 7 characters of "<color=" and the closing bracket: "<color=red>" has 11, so 3
        // are taken, giving "red".
        for (char32_t c : t.substr(7, t.size() - 8)) AppendUtf8(value, c);
        stack.push_back(TagColor(value, stack.back()));
      } else if (t == U"</color>" && stack.size() > 1) {
        // The size test above keeps the base colour at the bottom, so a stray closing tag cannot
        // empty the stack.
        stack.pop_back();
      }
      // The loop's own increment adds the last step: a tag of 8 at index 4 sets i to 11, and
      // reading resumes at 12.
      i += tag - 1;
      continue;
    }
    AppendUtf8(run, cps[i]);
  }
  flush();
}

// Draws one item according to its kind. The save and restore pair keeps its clip and colours from
// reaching the next item. Tiles are tested before the "Image" kind, so a tiled image is drawn tile
// by tile.
void DrawItem(cairo_t* cr, const UiDrawItem& item) {
  cairo_save(cr);
  if (item.clip) {
    cairo_rectangle(cr, item.clip->x, item.clip->y, item.clip->width, item.clip->height);
    cairo_clip(cr);
  }
  const Rect& r = item.rect;
  if (item.kind == "Text") {
    double size = std::max(1, item.font_size);
    // Each outline multiplies the stream by five; anything beyond that is overdraw.
    size_t expected = item.base_vertices;
    // WalkUi adds four shifts per outline, hence the division. With 120 base vertices and one
    // outline, 600 are expected; a larger stream is taken as bold.
    for (size_t i = 0; i < item.outline.size() / 4; ++i) expected *= 5;
    bool bold = item.vertices.size() > expected;
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    // Lines from the rect's top; the surface is flipped, so each line is drawn flipped back.
    auto draw = [&](Vec2 shift, Color color, bool use_tags) {
      // A fresh stack per pass: open colour tags carry over lines but not from an outline pass to
      // the next one.
      std::vector<Color> colours;
      double top = r.y + r.height;
      size_t start = 0;
      // The comparison includes the end, so empty text takes one pass and a trailing newline
      // yields a last empty line. Start then becomes size + 1, which ends the loop.
      while (start <= item.text.size()) {
        size_t end = item.text.find('\n', start);
        if (end == std::string::npos) end = item.text.size();
        std::string line = item.text.substr(start, end - start);
        double baseline = top - size;
        cairo_save(cr);
        // The baseline sits 0.8 of the size below the line's top, and lines are 1.2 sizes apart.
        // For a top of 100 and a size of 20, baselines fall at 84 and 60.
        cairo_translate(cr, r.x + shift.x, baseline + size * 0.2 + shift.y);
        cairo_scale(cr, 1, -1);
        cairo_move_to(cr, 0, 0);
        ShowLine(cr, line, item.rich_text, color, use_tags, colours);
        cairo_restore(cr);
        top -= size * 1.2;
        start = end + 1;
      }
    };
    // Outlines go first so that the label covers them, and they ignore tag colours.
    for (const auto& [shift, color] : item.outline) draw(shift, color, false);
    draw({}, item.color, true);
  } else if (!item.tiles.empty()) {
    for (const Rect& t : item.tiles) FillEdged(cr, t, item.color, 0.35);
  } else if (item.kind == "Image") {
    SetColor(cr, item.color);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_fill(cr);
  } else if (item.kind == "SpriteRenderer") {
    // No texture pixels headless: the sprite's rect in the renderer's colour, edged, with a notch
    // in the sprite's own upper-left corner, so that a flip shows as the notch changing corners.
    FillEdged(cr, r, item.color, 0.6);
    double n = std::min(r.width, r.height) * 0.35;
    // Start from the sprite's upper-left corner after flipping. For a 100 by 40 rect at the origin
    // the notch is 14 long: corners (0,40), (14,40), (0,26), or (100,40), (86,40), (100,26) with
    // flip_x.
    double x = item.flip_x ? r.x + r.width : r.x, y = item.flip_y ? r.y : r.y + r.height;
    double dx = item.flip_x ? -n : n, dy = item.flip_y ? n : -n;
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + dx, y);
    cairo_line_to(cr, x, y + dy);
    cairo_close_path(cr);
    // The source is still the dark edge colour that FillEdged left set.
    cairo_fill(cr);
  } else {
    // Meshes: one mesh patch per triangle, colours interpolated over it.
    for (size_t i = 0; i + 2 < item.vertices.size(); i += 3) {
      cairo_pattern_t* pattern = cairo_pattern_create_mesh();
      cairo_mesh_pattern_begin_patch(pattern);
      cairo_mesh_pattern_move_to(pattern, item.vertices[i].position.x, item.vertices[i].position.y);
      cairo_mesh_pattern_line_to(pattern, item.vertices[i + 1].position.x, item.vertices[i + 1].position.y);
      cairo_mesh_pattern_line_to(pattern, item.vertices[i + 2].position.x, item.vertices[i + 2].position.y);
      for (unsigned k = 0; k < 3; ++k) {
        Color c = item.vertices[i + k].color;
        cairo_mesh_pattern_set_corner_color_rgba(pattern, k, Clamp01(c.r), Clamp01(c.g), Clamp01(c.b), Clamp01(c.a));
      }
      cairo_mesh_pattern_end_patch(pattern);
      cairo_set_source(cr, pattern);
      // The pattern is only a colour source, so the triangle has to be laid down again as a path
      // to be filled.
      cairo_move_to(cr, item.vertices[i].position.x, item.vertices[i].position.y);
      cairo_line_to(cr, item.vertices[i + 1].position.x, item.vertices[i + 1].position.y);
      cairo_line_to(cr, item.vertices[i + 2].position.x, item.vertices[i + 2].position.y);
      cairo_close_path(cr);
      cairo_fill(cr);
      // The context holds its own reference to the source, so this releases just the one taken at
      // creation.
      cairo_pattern_destroy(pattern);
    }
  }
  cairo_restore(cr);
}

}  // namespace

// Writes one object with the screen size, the cameras and the items in the order given. Some keys
// depend on the item: text and fontSize for "Text", sprite and the flips for "SpriteRenderer",
// clip when one is set. Readers must not expect them elsewhere.
std::string UiDumpJson(const std::vector<UiDrawItem>& items, int screen_width, int screen_height,
                       const std::vector<UiCameraItem>& cameras) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("screen");
  w.StartArray();
  w.Int(screen_width);
  w.Int(screen_height);
  w.EndArray();
  w.Key("cameras");
  w.StartArray();
  for (const UiCameraItem& c : cameras) {
    w.StartObject();
    w.Key("path");
    w.String(c.path.c_str(), static_cast<rapidjson::SizeType>(c.path.size()));
    w.Key("viewport");
    WriteRect(w, c.viewport);
    w.Key("pixelRect");
    WriteRect(w, c.pixel_rect);
    w.Key("depth");
    // JSON has no form for NaN or infinity, so 0 is written instead.
    w.Double(std::isfinite(c.depth) ? c.depth : 0);
    w.EndObject();
  }
  w.EndArray();
  w.Key("items");
  w.StartArray();
  for (const UiDrawItem& item : items) {
    w.StartObject();
    w.Key("path");
    w.String(item.path.c_str(), static_cast<rapidjson::SizeType>(item.path.size()));
    w.Key("kind");
    w.String(item.kind.c_str(), static_cast<rapidjson::SizeType>(item.kind.size()));
    w.Key("rect");
    WriteRect(w, item.rect);
    w.Key("color");
    w.StartArray();
    for (float v : {item.color.r, item.color.g, item.color.b, item.color.a}) w.Double(std::isfinite(v) ? v : 0);
    w.EndArray();
    if (item.kind == "Text") {
      w.Key("text");
      w.String(item.text.c_str(), static_cast<rapidjson::SizeType>(item.text.size()));
      w.Key("fontSize");
      w.Int(item.font_size);
    }
    w.Key("vertices");
    // Only the number of vertices is written, not their data.
    w.Uint64(item.vertices.size());
    w.Key("baseVertices");
    w.Uint64(item.base_vertices);
    w.Key("sortingOrder");
    w.Int(item.sorting_order);
    if (item.kind == "SpriteRenderer") {
      w.Key("sprite");
      w.String(item.sprite.c_str(), static_cast<rapidjson::SizeType>(item.sprite.size()));
      w.Key("flipX");
      w.Bool(item.flip_x);
      w.Key("flipY");
      w.Bool(item.flip_y);
    }
    if (item.clip) {
      w.Key("clip");
      WriteRect(w, *item.clip);
    }
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Returns an empty string on success and a readable message otherwise.
std::string WriteUiSnapshot(const std::vector<UiDrawItem>& items, int screen_width, int screen_height,
                            const std::filesystem::path& path, const std::vector<UiCameraItem>& cameras) {
  std::string ext = path.extension().string();
  // Lets ".PNG" pass as ".png". The unsigned parameter matters because tolower is undefined for
  // negative values other than EOF.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext != ".png" && ext != ".svg") return "a snapshot is a .png or .svg file, not \"" + path.string() + "\"";
  int w = std::max(1, screen_width), h = std::max(1, screen_height);
  cairo_surface_t* surface = ext == ".svg" ? cairo_svg_surface_create(path.c_str(), w, h)
                                           : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    // Copy the message before destroying the surface. A failed create still returns a surface
    // object, which has to be released too.
    std::string error = cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    return "cannot draw " + path.string() + ": " + error;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.12, 0.12, 0.14);  // the backdrop behind the UI
  cairo_paint(cr);
  // Screen origin bottom-left: flip y.
  cairo_translate(cr, 0, h);
  cairo_scale(cr, 1, -1);
  for (const UiCameraItem& c : cameras) {
    const Rect& p = c.pixel_rect;
    cairo_set_source_rgb(cr, 0.2, 0.22, 0.26);
    cairo_rectangle(cr, p.x, p.y, p.width, p.height);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.45, 0.5, 0.6);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
  }
  for (const UiDrawItem& item : items) DrawItem(cr, item);
  cairo_destroy(cr);
  std::string error;
  if (ext == ".png") {
    cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    if (status != CAIRO_STATUS_SUCCESS) error = "cannot write " + path.string() + ": " + cairo_status_to_string(status);
  }
  // For SVG, finishing completes the output, so write errors may show up in the status only after
  // this call.
  cairo_surface_finish(surface);
  if (error.empty() && cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
    error = "cannot write " + path.string() + ": " + cairo_status_to_string(cairo_surface_status(surface));
  cairo_surface_destroy(surface);
  return error;
}

}  // namespace engine
