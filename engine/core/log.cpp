/*
 * Fans each log message out to stderr and to the registered sinks, under one process-wide mutex.
 * Capture sinks store what they receive behind their own mutex, so one thread can read entries
 * while others log. A scoped capture mutes stderr and registers such a sink for its lifetime, then
 * undoes both.
 */
#include "engine/core/log.h"

#include <algorithm>
#include <cstdio>

namespace engine {
namespace {

struct LogState {
  std::mutex mutex;
  std::vector<std::shared_ptr<LogSink>> sinks;
  std::shared_ptr<StderrLogSink> stderr_sink = std::make_shared<StderrLogSink>();
  // A depth count, not a flag, so nested captures can each mute stderr; zero means stderr output
  // is on.
  int stderr_disabled = 0;
};

LogState& State() {
  static LogState* state = new LogState();  // never destroyed: worker threads may log at exit
  return *state;
}

}  // namespace

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    case LogLevel::Exception: return "exception";
  }
  return "?";
}

void StderrLogSink::Write(LogLevel level, std::string_view message) {
  // A string_view need not end in a null, so the length is passed as the precision.
  std::fprintf(stderr, "[%s] %.*s\n", LogLevelName(level), static_cast<int>(message.size()), message.data());
}

void CaptureLogSink::Write(LogLevel level, std::string_view message) {
  std::lock_guard lock(mutex_);
  entries_.push_back({level, std::string(message)});
}

std::vector<CaptureLogSink::Entry> CaptureLogSink::Entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<std::string> CaptureLogSink::Messages() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.message);
  return out;
}

bool CaptureLogSink::Contains(std::string_view needle) const { return Count(needle) > 0; }

// Counts matching entries, not occurrences: "a" in the single message "banana" gives 1. An empty
// needle matches every entry.
size_t CaptureLogSink::Count(std::string_view needle) const {
  std::lock_guard lock(mutex_);
  return std::count_if(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.message.find(needle) != std::string::npos; });
}

void CaptureLogSink::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

void Log::Info(std::string_view message) { Write(LogLevel::Info, message); }
void Log::Warning(std::string_view message) { Write(LogLevel::Warning, message); }
void Log::Error(std::string_view message) { Write(LogLevel::Error, message); }
void Log::Exception(std::string_view message) { Write(LogLevel::Exception, message); }

// Sinks run with the state mutex held, so a sink's Write must not call back into Log: the mutex is
// not recursive.
void Log::Write(LogLevel level, std::string_view message) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  if (state.stderr_disabled == 0) state.stderr_sink->Write(level, message);
  for (auto& sink : state.sinks) sink->Write(level, message);
}

void Log::AddSink(std::shared_ptr<LogSink> sink) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  state.sinks.push_back(std::move(sink));
}

void Log::RemoveSink(const std::shared_ptr<LogSink>& sink) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  std::erase(state.sinks, sink);
}

void Log::SetStderrEnabled(bool enabled) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  // With two nested captures the count goes 0, 1, 2; the first to end leaves 1, so stderr stays
  // muted until the second ends. Surplus enables are clamped to 0 below, so they cannot cancel a
  // later mute.
  state.stderr_disabled += enabled ? -1 : 1;
  if (state.stderr_disabled < 0) state.stderr_disabled = 0;
}

ScopedLogCapture::ScopedLogCapture() : sink_(std::make_shared<CaptureLogSink>()) {
  Log::SetStderrEnabled(false);
  Log::AddSink(sink_);
}

ScopedLogCapture::~ScopedLogCapture() {
  Log::RemoveSink(sink_);
  Log::SetStderrEnabled(true);
}

}  // namespace engine
