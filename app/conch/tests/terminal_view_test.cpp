/*
 * Tests TerminalView in three ways: the formatted line as a string, plain output into a memory
 * buffer, and in-place drawing on a pseudo-terminal shared with the log. For the last, Console
 * points stderr at the terminal, collects the bytes on a reader thread and replays them into
 * screen lines, so the tests compare what a user would see and not raw escape codes.
 */
#include "terminal_view.h"

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/log.h"

namespace conch {
namespace {

// The filled part is progress times the width: 0.5 of 10 cells gives five #. Progress 2.0 is held
// at 100% and -1.0 at 0%, and an empty speed adds no trailing spaces.
TEST(TerminalView, FormatsBarAndClampsProgress) {
  EXPECT_EQ(TerminalView::Format({true, "Downloading", 0.5f, "1.2 MB/s"}, 10), "Downloading  [#####.....] 50%  1.2 MB/s");
  EXPECT_EQ(TerminalView::Format({true, "x", 2.0f, ""}, 4), "x  [####] 100%");
  EXPECT_EQ(TerminalView::Format({true, "x", -1.0f, ""}, 4), "x  [....] 0%");
}

TEST(TerminalView, PlainOutputPrintsOnlyChanges) {
  char buffer[512] = {};
  std::FILE* out = fmemopen(buffer, sizeof buffer, "w");
  TerminalView view(out, false);
  view.Draw({true, "a", 0, ""});
  view.Draw({true, "a", 0, ""});
  view.Draw({false, "hidden", 0, ""});
  view.Draw({true, "b", 1, ""});
  view.Finish();
  // fclose flushes the stream into buffer, so the text must not be read before it.
  std::fclose(out);
  std::string text(buffer);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_EQ(text.find("hidden"), std::string::npos);
}

// A pseudo-terminal standing in for the console: stderr (fd 2) and Out() both write to it, as
// when the host runs in a terminal. A reader thread drains it so that writers never block.
class Console {
 public:
  Console() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    std::fflush(stderr);
    saved_stderr_ = ::dup(2);
    ::dup2(slave_, 2);
    // out_ gets its own duplicate of the slave, so fclose(out_) in the destructor leaves slave_
    // open for its own close.
    out_ = ::fdopen(::dup(slave_), "w");
    reader_ = std::thread([this] { Drain(); });
  }
  ~Console() {
    // master_ stays -1 when openpty failed; stderr was not replaced then, and there is nothing to
    // undo.
    if (master_ < 0) return;
    Close();
    std::fclose(out_);
    std::fflush(stderr);
    ::dup2(saved_stderr_, 2);
    ::close(saved_stderr_);
    ::close(slave_);
    ::close(master_);
  }
  bool Ok() const { return out_ != nullptr; }
  std::FILE* Out() const { return out_; }

  // What the terminal shows once everything written so far has arrived: one entry per line,
  // after carriage returns and line erasures took effect.
  std::vector<std::string> Close() {
    // The destructor calls Close again after a test has done so; joinable is false by then, so the
    // mark is not written twice. The join must come before received_ is read here.
    if (reader_.joinable()) {
      std::fprintf(out_, "%s", kEnd);
      std::fflush(out_);
      reader_.join();
    }
    return Screen(received_.substr(0, received_.find(kEnd)));
  }

 private:
  static constexpr const char* kEnd = "<end of test output>";

  void Drain() {
    char chunk[4096];
    // The time-out only guards against a writer that never comes: normally the end mark arrives.
    while (received_.find(kEnd) == std::string::npos) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return;
      ssize_t n = ::read(master_, chunk, sizeof chunk);
      if (n <= 0) return;
      received_.append(chunk, static_cast<size_t>(n));
    }
  }

  static std::vector<std::string> Screen(const std::string& bytes) {
    std::vector<std::string> lines;
    std::string line;
    size_t col = 0;
    const std::string erase_line = "\x1b[2K";
    for (size_t i = 0; i < bytes.size(); ++i) {
      char c = bytes[i];
      // A carriage return only moves the column: the text stays until overwritten, so the "\r\n" a
      // terminal makes of a newline keeps the line.
      if (c == '\r') {
        col = 0;
      } else if (c == '\n') {
        lines.push_back(line);
        line.clear();
        col = 0;
      } else if (bytes.compare(i, erase_line.size(), erase_line) == 0) {
        // Erasing leaves the cursor where it is, so the columns before it become blanks; after a
        // carriage return col is 0 and the line becomes empty.
        line.assign(col, ' ');
        i += erase_line.size() - 1;
      } else {
        if (col < line.size()) line[col] = c;
        else line.push_back(c);
        ++col;
      }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
  }

  int master_ = -1;
  int slave_ = -1;
  int saved_stderr_ = -1;
  std::FILE* out_ = nullptr;
  std::thread reader_;
  std::string received_;  // written by the reader thread until it is joined
};

TEST(TerminalView, LogLinesNeverShareTheInPlacePanelLine) {
  Console console;
  if (!console.Ok()) GTEST_SKIP() << "no pseudo-terminal here";
  const PanelState checking{true, "Checking resources", 0, ""};
  const PanelState half{true, "Checking resources", 0.5f, "2 MB/s"};
  {
    TerminalView view(console.Out(), true);
    engine::Log::Info("before any panel");
    view.Draw(checking);
    engine::Log::Info("update: asking the server");
    view.Draw(half);
    engine::Log::Warning("update: slow");
    view.Finish();
  }
  engine::Log::Error("after the view");
  // The first panel state has no line here, as the log line written over it takes its place; the
  // last state stays on screen after Finish.
  const std::vector<std::string> expected = {
      "[info] before any panel",
      "[info] update: asking the server",
      "[warning] update: slow",
      TerminalView::Format(half),
      "[error] after the view",
  };
  EXPECT_EQ(console.Close(), expected);
}

TEST(TerminalView, LinesLoggedOnAnotherThreadStayWhole) {
  Console console;
  if (!console.Ok()) GTEST_SKIP() << "no pseudo-terminal here";
  constexpr int kLines = 300;
  {
    TerminalView view(console.Out(), true);
    view.Draw({true, "Loading", 0, ""});
    std::thread worker([] {
      for (int i = 0; i < kLines; ++i) engine::Log::Info("worker line " + std::to_string(i));
    });
    for (int i = 1; i <= kLines; ++i) view.Draw({true, "Loading", static_cast<float>(i) / kLines, ""});
    worker.join();
    view.Finish();
  }
  std::vector<std::string> screen = console.Close();
  ASSERT_FALSE(screen.empty());
  EXPECT_EQ(screen.back(), TerminalView::Format({true, "Loading", 1, ""}));
  int next = 0;
  // The last screen line is the panel, so the loop stops one short and expects the worker's lines
  // complete and in order.
  for (size_t i = 0; i + 1 < screen.size(); ++i) {
    ASSERT_EQ(screen[i], "[info] worker line " + std::to_string(next)) << "screen line " << i;
    ++next;
  }
  EXPECT_EQ(next, kLines);
}

}  // namespace
}  // namespace conch
