#pragma once
// The screen as the app sees it: size in pixels, the safe area (the part not covered by notches
// or rounded corners) and the sleep time-out. A desktop has no display of its own here, so the
// values are whatever the host or a test sets. Frame loop only.

namespace engine {

class World;

// Pixels, origin at the bottom-left corner of the screen.
struct ScreenRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool operator==(const ScreenRect&) const = default;
};

class Screen {
 public:
  static constexpr int kNeverSleep = -1;
  static constexpr int kSystemSetting = -2;  // the default: the device's own time-out
  static constexpr int kDefaultWidth = 1920;
  static constexpr int kDefaultHeight = 1080;

  explicit Screen(World& world);
  Screen() = default;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Non-positive sizes are ignored. Until a safe area is set it follows the whole screen.
  void SetSize(int width, int height);

  ScreenRect SafeArea() const;
  // Read back clipped to the current screen size.
  void SetSafeArea(ScreenRect area);
  void ResetSafeArea() { safe_area_set_ = false; }

  // Seconds without input before the screen dims, or kNeverSleep / kSystemSetting.
  int SleepTimeout() const { return sleep_timeout_; }
  void SetSleepTimeout(int seconds) { sleep_timeout_ = seconds; }

 private:
  int width_ = kDefaultWidth;
  int height_ = kDefaultHeight;
  ScreenRect safe_area_;
  bool safe_area_set_ = false;
  int sleep_timeout_ = kSystemSetting;
};

}  // namespace engine
