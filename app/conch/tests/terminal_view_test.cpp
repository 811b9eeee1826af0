#include "terminal_view.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace conch {
namespace {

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
  std::fclose(out);
  std::string text(buffer);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_EQ(text.find("hidden"), std::string::npos);
}

}  // namespace
}  // namespace conch
