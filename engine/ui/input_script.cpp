/*
 * Turns a text script into input events ordered by frame. Each line that is neither blank nor a #
 * comment holds a frame number, a command and its arguments; SplitWords() cuts it up and
 * ParseCommand() expands it into one or more events with frame offsets. The first error abandons
 * the script, and the result then carries a message with the line number and no events.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "engine/core/utf8.h"
#include "engine/ui/input_event.h"

namespace engine {
namespace {

// Splits at blanks; a double-quoted word keeps its blanks and has its escapes decoded.
bool SplitWords(std::string_view line, std::vector<std::string>& words, std::string& error) {
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    std::string word;
    // Quotes matter only at the start of a word: a"b stays one word with the quote in it. A
    // closing quote ends its word even when no blank follows.
    if (line[i] != '"') {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
      words.push_back(std::move(word));
      continue;
    }
    ++i;
    bool closed = false;
    while (i < line.size()) {
      char c = line[i++];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c != '\\') {
        word += c;
        continue;
      }
      // A backslash at the end of the line leaves the loop with closed still false, so it is
      // reported as unterminated text.
      if (i >= line.size()) break;
      char e = line[i++];
      if (e == '"' || e == '\\') {
        word += e;
      } else if (e == 'n') {
        word += '\n';
      } else if (e == 'u' && i < line.size() && line[i] == '{') {
        size_t close = line.find('}', i);
        uint32_t cp = 0;
        if (close == std::string_view::npos) {
          error = "unterminated \\u{...} escape";
          return false;
        }
        auto [end, ec] = std::from_chars(line.data() + i + 1, line.data() + close, cp, 16);
        // Requiring the parse to stop exactly at the brace rejects stray characters, and empty
        // braces fail as no digits are found. Surrogate values are refused because UTF-8 cannot
        // encode them.
        if (ec != std::errc() || end != line.data() + close || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
          error = "bad \\u{...} escape";
          return false;
        }
        AppendUtf8(word, cp);
        i = close + 1;
      } else {
        error = std::string("unknown escape \\") + e;
        return false;
      }
    }
    if (!closed) {
      error = "unterminated quoted text";
      return false;
    }
    words.push_back(std::move(word));
  }
  return true;
}

std::optional<double> Number(const std::string& s) {
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole word must be consumed, so "12px" fails. from_chars also accepts "inf" and "nan",
  // which the finite check turns away.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<int64_t> Whole(const std::string& s) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Parses one line's words after the frame into events at frames relative to it.
std::string ParseCommand(const std::vector<std::string>& w, std::vector<std::pair<int64_t, InputEvent>>& out) {
  using K = InputEvent::Kind;
  // The count includes the frame and the command itself: "10 key left" has 3 words.
  auto need = [&](size_t n, const char* usage) -> std::string {
    return w.size() == n ? std::string() : std::string("expected ") + usage;
  };
  // Reads two consecutive words without a bounds check, so the word count must have been verified
  // first.
  auto point = [&](size_t at, Vec2& p) {
    auto x = Number(w[at]), y = Number(w[at + 1]);
    if (!x || !y) return false;
    p = {static_cast<float>(*x), static_cast<float>(*y)};
    return true;
  };
  auto id_at = [&](size_t at, int& id) {
    auto v = Whole(w[at]);
    if (!v || *v < 0 || *v > 1000000) return false;
    id = static_cast<int>(*v);
    return true;
  };
  const std::string& cmd = w[1];
  InputEvent e;
  if (cmd == "touch" || cmd == "mouse") {
    bool touch = cmd == "touch";
    if (w.size() < 3) return "expected " + cmd + " down|move|up";
    const std::string& phase = w[2];
    // A mouse move names no button and is thus one word shorter than the other forms, so it is
    // handled before the shared count check.
    bool mouse_move = !touch && phase == "move";
    if (mouse_move) {
      if (auto err = need(5, "mouse move <x> <y>"); !err.empty()) return err;
      if (!point(3, e.position)) return "bad coordinates";
      e.kind = K::MouseMove;
      out.push_back({0, e});
      return {};
    }
    if (auto err = need(6, touch ? "touch down|move|up <id> <x> <y>" : "mouse down|up <button> <x> <y>"); !err.empty())
      return err;
    if (!id_at(3, e.id)) return touch ? "bad touch id" : "bad button";
    if (!touch && e.id > 2) return "bad button (0, 1 or 2)";
    if (!point(4, e.position)) return "bad coordinates";
    // Only a touch can reach the move case below, because a mouse move has already returned.
    if (phase == "down") e.kind = touch ? K::TouchDown : K::MouseDown;
    else if (phase == "move") e.kind = K::TouchMove;
    else if (phase == "up") e.kind = touch ? K::TouchUp : K::MouseUp;
    else return "expected down, move or up, got \"" + phase + "\"";
    out.push_back({0, e});
    return {};
  }
  if (cmd == "click") {
    if (auto err = need(4, "click <x> <y>"); !err.empty()) return err;
    if (!point(2, e.position)) return "bad coordinates";
    e.kind = K::MouseDown;
    out.push_back({0, e});
    // The press and release share a frame; their order in the output is what keeps the press
    // first.
    e.kind = K::MouseUp;
    out.push_back({0, e});
    return {};
  }
  if (cmd == "drag") {
    if (auto err = need(8, "drag <id> <x0> <y0> <x1> <y1> <steps>"); !err.empty()) return err;
    Vec2 from, to;
    if (!id_at(2, e.id)) return "bad touch id";
    if (!point(3, from) || !point(5, to)) return "bad coordinates";
    auto steps = Whole(w[7]);
    if (!steps || *steps < 1 || *steps > kMaxDragSteps)
      return "steps must be a whole number from 1 to " + std::to_string(kMaxDragSteps);
    e.kind = K::TouchDown;
    e.position = from;
    out.push_back({0, e});
    // Starting at 1 avoids repeating the press position, and the last step lands on the target.
    // From x 0 to 100 in 4 steps, the moves come at offsets 1 to 4 with x 25, 50, 75 and 100; the
    // release shares offset 4 and follows the last move.
    for (int64_t i = 1; i <= *steps; ++i) {
      e.kind = K::TouchMove;
      e.position = Vec2::Lerp(from, to, static_cast<float>(i) / static_cast<float>(*steps));
      out.push_back({i, e});
    }
    e.kind = K::TouchUp;
    out.push_back({*steps, e});
    return {};
  }
  if (cmd == "key") {
    if (auto err = need(3, "key <name>"); !err.empty()) return err;
    e.kind = K::Key;
    e.text = w[2];
    out.push_back({0, e});
    return {};
  }
  if (cmd == "type") {
    if (auto err = need(3, "type \"<text>\""); !err.empty()) return err;
    if (!IsValidUtf8(w[2])) return "the text is not valid UTF-8";
    e.kind = K::Text;
    e.text = w[2];
    out.push_back({0, e});
    return {};
  }
  if (cmd == "accel") {
    if (auto err = need(5, "accel <x> <y> <z>"); !err.empty()) return err;
    auto x = Number(w[2]), y = Number(w[3]), z = Number(w[4]);
    if (!x || !y || !z) return "bad acceleration";
    e.kind = K::Accel;
    e.acceleration = {static_cast<float>(*x), static_cast<float>(*y), static_cast<float>(*z)};
    out.push_back({0, e});
    return {};
  }
  if (cmd == "pause" || cmd == "resume") {
    if (auto err = need(2, cmd.c_str()); !err.empty()) return err;
    e.kind = cmd == "pause" ? K::Pause : K::Resume;
    out.push_back({0, e});
    return {};
  }
  if (cmd == "focus") {
    if (w.size() != 3 || (w[2] != "on" && w[2] != "off")) return "expected focus on|off";
    e.kind = w[2] == "on" ? K::FocusOn : K::FocusOff;
    out.push_back({0, e});
    return {};
  }
  return "unknown input \"" + cmd + "\"";
}

}  // namespace

InputScript ParseInputScript(std::string_view text) {
  InputScript script;
  struct Item {
    int64_t frame;
    size_t order;
    InputEvent event;
  };
  std::vector<Item> items;
  size_t line_no = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Counted before blank and comment lines are skipped, so reported numbers match the script as
    // an editor shows it, starting at 1.
    ++line_no;
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || line[first] == '#') {
      if (end == text.size()) break;
      continue;
    }
    std::vector<std::string> words;
    std::string error;
    auto fail = [&](const std::string& why) {
      script.events.clear();
      script.error = "line " + std::to_string(line_no) + ": " + why;
      return script;
    };
    if (!SplitWords(line, words, error)) return fail(error);
    // The line has a non-blank character, so there is at least one word. It may be an empty quoted
    // one, which Whole() rejects.
    auto frame = Whole(words[0]);
    if (!frame || *frame < 0) return fail("expected a frame number (0 or more), got \"" + words[0] + "\"");
    if (words.size() < 2) return fail("missing input after the frame");
    std::vector<std::pair<int64_t, InputEvent>> parsed;
    if (std::string why = ParseCommand(words, parsed); !why.empty()) return fail(why);
    // Offsets become absolute frames here: a drag of 3 steps at frame 10 adds a press at 10, moves
    // at 11 to 13 and a release at 13.
    for (auto& [offset, event] : parsed) items.push_back({*frame + offset, items.size(), std::move(event)});
    if (end == text.size()) break;
  }
  // Lines may come in any frame order and a drag reaches into later frames, hence the sort. It
  // must be stable: events of one frame keep script order, so a press stays ahead of its release.
  // With a 10-step drag at frame 0 followed by a key at frame 5, the drag's fifth move precedes
  // the key.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.frame < b.frame; });
  for (auto& item : items) script.events.push_back({item.frame, std::move(item.event)});
  return script;
}

}  // namespace engine
