#pragma once
// The engine log: one line per event. Thread-safe; sinks are called under one lock.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error, Exception };

const char* LogLevelName(LogLevel level);

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Called with one event; `message` never holds a line break added by the log.
  virtual void Write(LogLevel level, std::string_view message) = 0;
};

// Writes "[level] message" lines to stderr. Installed by default.
class StderrLogSink : public LogSink {
 public:
  void Write(LogLevel level, std::string_view message) override;
};

// Keeps every event in memory, for tests.
class CaptureLogSink : public LogSink {
 public:
  struct Entry {
    LogLevel level;
    std::string message;
  };
  void Write(LogLevel level, std::string_view message) override;
  std::vector<Entry> Entries() const;
  std::vector<std::string> Messages() const;
  // True when some message contains `needle`.
  bool Contains(std::string_view needle) const;
  size_t Count(std::string_view needle) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

class Log {
 public:
  static void Info(std::string_view message);
  static void Warning(std::string_view message);
  static void Error(std::string_view message);
  static void Exception(std::string_view message);
  static void Write(LogLevel level, std::string_view message);

  static void AddSink(std::shared_ptr<LogSink> sink);
  static void RemoveSink(const std::shared_ptr<LogSink>& sink);
  // Drops the stderr sink (tests that capture keep the console quiet) or brings it back.
  static void SetStderrEnabled(bool enabled);
};

// Adds a capture sink for its lifetime and silences stderr meanwhile.
class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
  CaptureLogSink& Sink() { return *sink_; }

 private:
  std::shared_ptr<CaptureLogSink> sink_;
};

}  // namespace engine
