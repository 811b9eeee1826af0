/*
 * Fits the camera viewport to screens that are not 9:16. Adapt compares the rounded width/height
 * ratio with 9:16: a narrower screen on iOS loses a strip at the top, a wider one gets a centred
 * 9:16 view with masks at both sides. restoreViewPort goes back to the full view on wide screens
 * only.
 */
#include "shell/ui/canvas_adjustor.h"

#include <charconv>
#include <string>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/platform/screen.h"
#include "engine/platform/system_info.h"
#include "engine/ui/canvas_scaler.h"

namespace shell {
namespace {

constexpr float kReferenceHeight = 1136;
constexpr float kSafeTopPixels = 132;

}  // namespace

// Rounds to two decimals so that near matches compare equal: 750x1334 gives 0.5622 and 9:16 gives
// 0.5625, and both become 0.56.
float CanvasAdjustor::RoundedRatio(double ratio) {
  // to_chars/from_chars: no locale can turn the decimal point into a comma here.
  char buf[64];
  auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, static_cast<float>(ratio), std::chars_format::fixed, 2);
  if (ec != std::errc()) return static_cast<float>(ratio);
  float out = 0;
  std::from_chars(buf, end, out);
  return out;
}

// If the camera is not there yet, OnStart tries once more.
void CanvasAdjustor::OnCreate() {
  pending_ = !Adapt();
}

void CanvasAdjustor::OnStart() {
  if (pending_) Adapt();
  pending_ = false;
}

// False means only that the camera was not found; a 9:16 screen needs no change and still returns
// true.
bool CanvasAdjustor::Adapt() {
  engine::Node* node = GetNode();
  if (!node->Find("Camera")) return false;
  m_camera = node->GetComponentInChildren<engine::Camera>(true);
  if (!m_camera) return false;
  const engine::Screen& screen = GetWorld().Service<engine::Screen>();
  float r = RoundedRatio(static_cast<double>(screen.Width()) / screen.Height());
  float nine_sixteen = RoundedRatio(0.5625);
  if (r == nine_sixteen) return true;
  isApplySafeViewPort = r < nine_sixteen;
  m_bPad = r > nine_sixteen;
  // A narrow screen on another system also takes the else branch, where applyPadViewPort returns
  // at once because m_bPad is false.
  if (isApplySafeViewPort && GetWorld().Service<engine::SystemInfo>().Os() == engine::OsKind::IOS)
    applySafeViewPort();
  else
    applyPadViewPort();
  return true;
}

void CanvasAdjustor::applySafeViewPort() {
  engine::Camera* camera = m_camera.Get();
  if (!camera) return;
  float h = static_cast<float>(GetWorld().Service<engine::Screen>().Height());
  camera->SetViewport({0, 0, 1, 1 - kSafeTopPixels / h});
}

void CanvasAdjustor::SetScalerMatch(float match) {
  // Scalers under inactive nodes too: a panel shown later must come up adapted.
  for (auto* scaler : GetNode()->GetComponentsInChildren<engine::CanvasScaler>(true))
    if (scaler->Enabled()) scaler->SetMatchWidthOrHeight(match);
}

void CanvasAdjustor::applyPadViewPort() {
  if (!m_bPad) return;
  SetScalerMatch(1);
  const engine::Screen& screen = GetWorld().Service<engine::Screen>();
  int H = screen.Height(), W = screen.Width();
  // For 1536x2048, c is 1152 and g is 192, so the viewport starts at 0.125 and is 0.75 wide. The
  // mask offset o is g rescaled to a height of 1136: 192 * 852 / 1536 = 106.5.
  int c = H * 9 / 16;
  float g = (W - c) * 0.5f;
  if (engine::Camera* camera = m_camera.Get()) camera->SetViewport({g / W, 0, static_cast<float>(c) / W, 1});
  float o = g * (W * kReferenceHeight / H) / W;
  engine::Node* left = GetNode()->Find("MaskLayer/imgBgMask_L");
  engine::Node* right = GetNode()->Find("MaskLayer/imgBgMask_R");
  if (!left || !right) {
    engine::Log::Error("CanvasAdjustor: \"" + GetNode()->Name() + "\" has no MaskLayer/" +
                       (left ? "imgBgMask_R" : "imgBgMask_L") + "; the side masks are not placed");
  }
  // The masks move by opposite amounts and keep their y; if one is missing, the other is still
  // placed.
  for (auto [mask, x] : {std::pair{left, o}, std::pair{right, -o}}) {
    if (!mask) continue;
    engine::Transform& t = mask->GetTransform();
    t.SetAnchoredPosition({x, t.AnchoredPosition().y});
    mask->SetActive(true);
  }
}

void CanvasAdjustor::restoreViewPort() {
  if (!m_bPad) return;
  SetScalerMatch(0);
  if (engine::Camera* camera = m_camera.Get()) camera->SetViewport({0, 0, 1, 1});
}

}  // namespace shell
