#pragma once
// The preference store: a persistent key/value map of strings, integers and floats on SQLite.
//
// Every Set and Delete is committed and synced to disk (synchronous=FULL) before it returns, so a
// value survives a crash right after the call. A key holds one value of one kind; a Get of another
// kind returns the default. Failures (a full disk, a read-only directory) are logged and reported
// as false; a file that is not a database is moved aside as "<file>.corrupt" and a fresh store
// started; a store that cannot be opened otherwise (locked by another process, unreadable) is left
// as it is and this run keeps its values in memory. Calls from any thread are serialised by one lock.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

class World;

class Prefs {
 public:
  static constexpr std::string_view kFileName = "prefs.sqlite";

  // The store in the world's persistent data directory (created when missing).
  explicit Prefs(World& world);
  explicit Prefs(std::filesystem::path file);
  ~Prefs();
  Prefs(const Prefs&) = delete;
  Prefs& operator=(const Prefs&) = delete;

  bool SetString(std::string_view key, std::string_view value);
  bool SetInt(std::string_view key, int64_t value);
  // NaN is refused (returns false, stores nothing): SQLite cannot hold it.
  bool SetFloat(std::string_view key, double value);

  std::string GetString(std::string_view key, std::string_view default_value = {}) const;
  int64_t GetInt(std::string_view key, int64_t default_value = 0) const;
  double GetFloat(std::string_view key, double default_value = 0) const;

  bool HasKey(std::string_view key) const;
  // True when the store no longer holds the key (also when it never did).
  bool DeleteKey(std::string_view key);
  bool DeleteAll();

  const std::filesystem::path& File() const { return file_; }
  // False when the file could not be opened; the store then lives in memory for this run.
  bool IsPersistent() const { return persistent_; }

 private:
  int Open();  // an SQLite result code
  void Close();
  bool Prepare();
  template <class T, class Read>
  T Lookup(std::string_view key, T default_value, Read&& read) const;
  template <class Bind>
  bool Write(sqlite3_stmt* statement, Bind&& bind, std::string_view what);

  const std::filesystem::path file_;
  mutable std::mutex mutex_;  // guards every member below and the statements' use
  sqlite3* db_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  sqlite3_stmt* delete_all_ = nullptr;
  bool persistent_ = false;
};

}  // namespace engine
