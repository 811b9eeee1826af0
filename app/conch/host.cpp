/*
 * Checks the package and the input script, builds a world from the options, starts the app in it
 * and ticks it until the app quits or a limit is met. Bad input is refused before the world
 * exists, so those returns have nothing to undo. Each frame keeps one order: clock, tick, UI
 * outputs, panel, limits. With a fixed step the clock is moved by hand and the loop does not
 * sleep; otherwise it is paced to the world's target frame rate.
 */
#include "host.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/ui/event_system.h"
#include "engine/ui/input_event.h"
#include "startup_scene.h"
#include "ui_outputs.h"
#include "terminal_view.h"

namespace conch {

int RunHost(const RunOptions& options, std::FILE* view_out) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(options.package, ec) || !fs::is_directory(options.package / "lua", ec)) {
    std::fprintf(stderr, "conch: no app package at \"%s\" (a directory with a lua/ folder)\n",
                 options.package.string().c_str());
    return 2;
  }

  engine::InputScript input_script;
  if (!options.input.empty()) {
    std::string text;
    if (!ReadTextFile(options.input, text)) {
      std::fprintf(stderr, "conch: cannot read the input file \"%s\"\n", options.input.string().c_str());
      return 2;
    }
    input_script = engine::ParseInputScript(text);
    if (!input_script.Ok()) {
      std::fprintf(stderr, "conch: %s: %s\n", options.input.string().c_str(), input_script.error.c_str());
      return 2;
    }
  }

  std::shared_ptr<engine::ManualClock> manual_clock;
  engine::WorldOptions world_options;
  if (options.fixed_dt) {
    manual_clock = std::make_shared<engine::ManualClock>(std::chrono::system_clock::now());
    world_options.clock = manual_clock;
  }
  world_options.persistent_data_path = options.data;
  world_options.packaged_data_path = options.package;
  engine::World world(world_options);
  fs::create_directories(world.PersistentDataPath(), ec);

  ApplyDeviceOptions(world, options);
  world.Service<engine::UiInput>().Schedule(input_script.events);
  UiOutputs ui_outputs(options);

  // Declared after the world, so on every return below, a failed start included, StopApp runs
  // while the world still exists.
  struct StopAtEnd {
    ~StopAtEnd() { StopApp(); }
  } stop_at_end;
  std::string error = StartApp(world, options);
  if (!error.empty()) {
    std::fprintf(stderr, "conch: %s\n", error.c_str());
    return 2;
  }

  TerminalView view(view_out, isatty(fileno(view_out)) != 0);
  using SteadyTime = std::chrono::steady_clock;
  auto next_frame = SteadyTime::now();
  long long frames = 0;
  while (!world.QuitRequested()) {
    if (manual_clock) manual_clock->Advance(*options.fixed_dt);
    world.Tick();
    ++frames;
    ui_outputs.AfterFrame(world, frames);
    view.Draw(ReadPanel(world));
    // Limits are tested after the tick, so a limit of 3 frames gives three full ticks, outputs and
    // panel draws unless the app quits earlier.
    if (options.frames && frames >= *options.frames) break;
    if (options.seconds && world.Time().real_time_since_startup >= *options.seconds) break;
    if (!manual_clock) {
      int fps = world.TargetFrameRate();
      if (fps > 0) {
        // The deadline moves on by one frame length from the last deadline, not from now, so small
        // oversleeps do not add up: at 50 fps the deadlines lie 20 ms apart.
        next_frame += std::chrono::duration_cast<SteadyTime::duration>(std::chrono::duration<double>(1.0 / fps));
        auto now = SteadyTime::now();
        if (next_frame > now) std::this_thread::sleep_until(next_frame);
        else next_frame = now;  // fell behind: do not try to catch up
      }
    }
  }
  view.Finish();
  if (!ui_outputs.AtEnd(world)) return 2;
  if (!world.FailureMessage().empty()) {
    std::fprintf(stderr, "conch: stopped: %s\n", world.FailureMessage().c_str());
    // A failure must not look like success to the caller, so an exit code of 0 becomes 1 here.
    return world.ExitCode() == 0 ? 1 : world.ExitCode();
  }
  return world.QuitRequested() ? world.ExitCode() : 0;
}

}  // namespace conch
