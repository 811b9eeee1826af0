// `conch run` on a package whose script puts a particle effect inside a scroll view: the drag
// scrolls the effect with the content, the view's RectMask2D clips it, and the UI dump shows its
// baked quads.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "conch_testing/temp_dir.h"
#include "engine/io/reachability.h"
#include "host.h"
#include "host_run.h"

namespace conch {
namespace {

using conch_testing::TempDir;

// R gives each rect zero anchors and a zero pivot, so positions add up down the tree. The content
// starts at y -360 and is 600 high, so its top edge, 240, meets the top of the 240 high list. The
// effect then starts at 20 + 150 = 170 across and 20 - 360 + 450 = 110 up. Zero speed and a
// lifetime far beyond the run keep all 30 particles alive and in place until the dump.
const char* const kMain = R"LUA(
local function R(x, y, w, h) return string.format(
  '"rect":{"anchorMin":[0,0],"anchorMax":[0,0],"pivot":[0,0],"anchoredPosition":[%d,%d],"sizeDelta":[%d,%d]}', x, y, w, h) end
local scene = [[{"nodes":[{"name":"UICamera","components":[{"type":"Camera"}]},
 {"name":"UI", ]] .. R(0, 0, 640, 480) .. [[, "components":[{"type":"Canvas","fields":{"worldCamera":{"node":"UICamera"}}}],
 "children":[
  {"name":"EventSystem","components":[{"type":"EventSystem"}]},
  {"name":"list", ]] .. R(20, 20, 300, 240) .. [[,
   "components":[{"type":"Image","fields":{"color":[0.2,0.2,0.3]}},{"type":"RectMask2D"},{"type":"JScrollRect","fields":{"content":{"node":"UI/list/content"},"viewport":{"node":"UI/list"},"horizontal":false}}],
   "children":[{"name":"content", ]] .. R(0, -360, 300, 600) .. [[, "components":[{"type":"Image","fields":{"color":[0.9,0.9,0.6]}}],
     "children":[{"name":"fx", ]] .. R(150, 450, 10, 10) .. [[}]}]}
 ]}]}]]
assert(engine.SceneLoader.LoadString(scene))
local fx = engine.Node.Find("fx")
local ps = fx:AddComponent(engine.ParticleSystem)
ps:Stop()
ps.randomSeed = 7
ps.startSpeed = 0
ps.startLifetime = 100
ps.startSize = 8
ps.radius = 40
ps.startColor = engine.Color.new(1, 0.4, 0.1, 1)
local renderer = fx:AddComponent(engine.ParticleSystemRenderer)
local mat = engine.Material.Create("spark")
renderer.sharedMaterial = mat
local ui = fx:AddComponent(shell.UiParticle)
ps:Emit(30)
ui.raycastTarget = true
print(string.format("effect ready: %d particles, raycast %s, root %s, renderer %s, active %d, material %s",
  ps.particleCount, tostring(ui.raycastTarget), tostring(ui.bRoot), tostring(renderer.enabled),
  shell.UiParticle.activeCount, tostring(ui.material == mat)))
)LUA";

bool Has(const std::string& text, const std::string& needle) {
  return text.find(needle) != std::string::npos;
}

// The dump's item for `path`, as text up to the next item.
std::string Item(const std::string& dump, const std::string& path) {
  // The closing quote is part of the match, so asking for "UI/list/content" does not find
  // "UI/list/content/fx".
  size_t at = dump.find("\"path\":\"" + path + "\"");
  if (at == std::string::npos) return {};
  // The match above starts behind its own item's brace, so this search finds the next item. The
  // last item runs to the end of the dump.
  size_t end = dump.find("{\"path\"", at + 1);
  return dump.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(RunHostEffects, AnEffectInAScrollViewIsDrawnScrolledAndClipped) {
  if (engine::ProbeInterfaces() == engine::NetworkReachability::NotReachable)
    GTEST_SKIP() << "no network interface is up: the host starts no scripts";
  TempDir dir;
  // The dump has no frame set and so shows the last one; the 130 frames must therefore outlast the
  // drag.
  RunOptions options = host_testing::UiRunOptions(dir.Path(), 130);
  // Has to come before the run: it writes the script into the lua/ folder that RunHost insists on,
  // and sets the public key the script is checked with.
  host_testing::WriteSealedMain(options, kMain);
  // UiRunOptions names this input file, and RunHost returns 2 when it cannot read or parse it, so
  // the file is needed even by a run without input.
  conch_testing::WriteFile(options.input, "# a drag up the list\n105 drag 1 150 60 150 160 5\n");
  std::string err;
  ASSERT_EQ(host_testing::RunCapturing(options, err), 0) << err;
  // The script's print arrives through the log messages that RunCapturing appends. The script sets
  // raycastTarget to true and is still expected to read false, and it never disables the renderer
  // itself, yet expects to find it off.
  EXPECT_TRUE(Has(
      err, "effect ready: 30 particles, raycast false, root true, renderer false, active 1, material true"))
      << err;
  std::string dump = conch_testing::ReadFile(dir / "ui.json");
  std::string fx = Item(dump, "UI/list/content/fx");
  ASSERT_FALSE(fx.empty()) << dump;
  // Thirty quads, two triangles each; the content (and the effect in it) moved up 80 px with the
  // drag; the list's RectMask2D clips it.
  EXPECT_TRUE(Has(fx, R"("kind":"UiParticle","rect":[170.0,190.0,10.0,10.0])")) << fx;
  // 30 quads x 2 triangles x 3 corners = 180 vertices.
  EXPECT_TRUE(Has(fx, R"("vertices":180,"baseVertices":180,)")) << fx;
  // The clip is the list's own rect from the scene, which stays put while the content moves.
  EXPECT_TRUE(Has(fx, R"("clip":[20.0,20.0,300.0,240.0])")) << fx;
  // The content's lower edge starts at 20 - 360 = -340 and ends 80 higher, at -260. The effect
  // moves by the same 80, from 110 to 190.
  EXPECT_TRUE(Has(Item(dump, "UI/list/content"), R"("rect":[20.0,-260.0,300.0,600.0])")) << dump;
  // A PNG file opens with one non-ASCII byte followed by these three letters, hence the offset of
  // 1.
  EXPECT_EQ(conch_testing::ReadFile(dir / "ui.png").substr(1, 3), "PNG");
  // Set this variable to a file path to keep a copy of the picture for a look by eye.
  if (const char* keep = std::getenv("CONCH_KEEP_SNAPSHOT"))
    std::filesystem::copy_file(dir / "ui.png", keep, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace conch
