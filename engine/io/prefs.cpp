/*
 * Stores key/value preferences in one SQLite table and gives typed reads the caller's default when
 * a key is missing or holds another kind of value. Opening creates the table and prepares four
 * statements that later calls reuse: the setters and deletes go through Write, the getters and
 * HasKey through Lookup. One mutex covers the connection and those statements. If the file cannot
 * be opened, the same calls run against an in-memory database; if that fails too, the statements
 * stay null, writes return false and reads return the default.
 */
#include "engine/io/prefs.h"

#include <sqlite3.h>

#include <fmt/format.h>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/world.h"

namespace engine {
namespace {

// The value column has no declared type, so SQLite keeps what was bound: text "12" stays text and
// integer 12 stays an integer. The getters' type checks depend on that; a typed column could
// convert values on the way in.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, value) WITHOUT ROWID";

// Resets the statement on every path out, so it never holds a read lock between calls.
class StatementScope {
 public:
  explicit StatementScope(sqlite3_stmt* statement) : statement_(statement) {}
  ~StatementScope() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  StatementScope(const StatementScope&) = delete;
  StatementScope& operator=(const StatementScope&) = delete;

 private:
  // Borrowed: Close finalizes it, so a scope must end before Close runs.
  sqlite3_stmt* statement_;
};

bool BindKey(sqlite3_stmt* statement, std::string_view key) {
  // A string_view need not end in a NUL, so the length is passed. SQLITE_TRANSIENT makes SQLite
  // take its own copy of the bytes.
  return sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT) ==
         SQLITE_OK;
}

}  // namespace

Prefs::Prefs(World& world) : Prefs(world.PersistentDataPath() / kFileName) {}

Prefs::Prefs(std::filesystem::path file) : file_(std::move(file)) {
  std::lock_guard lock(mutex_);
  int error = Open();
  if (error == SQLITE_OK) return;
  std::error_code ec;
  // Only a file that is not a database goes aside; a busy or unreadable one is someone's data.
  if ((error == SQLITE_NOTADB || error == SQLITE_CORRUPT) && std::filesystem::exists(file_, ec)) {
    // Keep the damaged file for inspection rather than failing every call of the run.
    auto aside = file_;
    // Appends to the whole name, so p.sqlite becomes p.sqlite.corrupt.
    aside += ".corrupt";
    // The failed Open has already closed its connection, so SQLite no longer has the file open
    // when it is renamed.
    std::filesystem::rename(file_, aside, ec);
    if (!ec) {
      Log::Error(fmt::format("Preference store {} is unreadable; moved aside to {}", file_.string(),
                             aside.string()));
      // The path is free now, so this second attempt creates an empty database there.
      if (Open() == SQLITE_OK) return;
    }
  }
  Log::Error(fmt::format("Preference store {} cannot be opened; preferences last only for this run",
                         file_.string()));
  // persistent_ stays false on this path, because only Open sets it; that is how callers can tell
  // that values will not outlive the run.
  if (sqlite3_open(":memory:", &db_) != SQLITE_OK ||
      sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK || !Prepare()) {
    // Leaves the statements null, the state that Write and Lookup test before touching SQLite.
    Close();
  }
}

Prefs::~Prefs() {
  std::lock_guard lock(mutex_);
  Close();
}

// Takes no lock itself: the caller must hold mutex_. On failure everything is closed again, so it
// can be called a second time.
int Prefs::Open() {
  std::error_code ec;
  if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
  // NOMUTEX turns off SQLite's own locking for this connection, which makes mutex_ the one thing
  // that serializes its use.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  // The busy time-out comes first so that the following statements wait up to 2000 ms for another
  // connection's lock. SQLite reads the file lazily, so a file that is not a database usually
  // shows up in a later step of this chain, not in the open call. Prepare comes last because its
  // statements need the table.
  if (sqlite3_open_v2(file_.c_str(), &db_, flags, nullptr) == SQLITE_OK &&
      sqlite3_busy_timeout(db_, 2000) == SQLITE_OK &&
      sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) == SQLITE_OK &&
      sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK && Prepare()) {
    persistent_ = true;
    return SQLITE_OK;
  }
  // Must be read before Close drops the handle. The mask keeps the primary code, the form the
  // constructor compares with: the extended code 267 becomes 11, SQLITE_CORRUPT.
  int error = db_ ? sqlite3_errcode(db_) & 0xff : SQLITE_NOMEM;
  Log::Warning(
      fmt::format("Preference store {}: {}", file_.string(), db_ ? sqlite3_errmsg(db_) : "out of memory"));
  Close();
  // A failure must not come back as SQLITE_OK, which the constructor takes to mean that the store
  // is open.
  return error == SQLITE_OK ? SQLITE_ERROR : error;
}

bool Prefs::Prepare() {
  auto prepare = [this](const char* sql, sqlite3_stmt** statement) {
    return sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) == SQLITE_OK;
  };
  // Stops at the first failure, possibly with some statements prepared; both callers then run
  // Close, which finalizes those.
  return prepare("SELECT value FROM prefs WHERE key = ?1", &select_) &&
         prepare("INSERT OR REPLACE INTO prefs(key, value) VALUES(?1, ?2)", &upsert_) &&
         prepare("DELETE FROM prefs WHERE key = ?1", &delete_) && prepare("DELETE FROM prefs", &delete_all_);
}

// Statements go first, since sqlite3_close refuses a connection that still has unfinalized ones.
// Finalizing or closing null does nothing, so a half-opened store and a repeated call both work.
void Prefs::Close() {
  for (sqlite3_stmt** statement : {&select_, &upsert_, &delete_, &delete_all_}) {
    sqlite3_finalize(*statement);
    *statement = nullptr;
  }
  sqlite3_close(db_);
  db_ = nullptr;
  persistent_ = false;
}

// Runs one statement that returns no rows. The bind callback fills in the parameters and reports
// whether all of them were bound; on false the statement is not stepped.
template <class Bind>
bool Prefs::Write(sqlite3_stmt* statement, Bind&& bind, std::string_view what) {
  std::lock_guard lock(mutex_);
  if (!statement) return false;
  StatementScope scope(statement);
  // No transaction is opened here, so SQLITE_DONE means the change has been committed. A delete
  // that matches no row also ends this way and counts as success.
  if (bind(statement) && sqlite3_step(statement) == SQLITE_DONE) return true;
  Log::Error(fmt::format("Preference store: {} failed: {}", what, sqlite3_errmsg(db_)));
  return false;
}

bool Prefs::SetString(std::string_view key, std::string_view value) {
  return Write(
      upsert_,
      [&](sqlite3_stmt* s) {
        return BindKey(s, key) && sqlite3_bind_text(s, 2, value.data(), static_cast<int>(value.size()),
                                                    SQLITE_TRANSIENT) == SQLITE_OK;
      },
      "set");
}

bool Prefs::SetInt(std::string_view key, int64_t value) {
  return Write(
      upsert_,
      [&](sqlite3_stmt* s) { return BindKey(s, key) && sqlite3_bind_int64(s, 2, value) == SQLITE_OK; },
      "set");
}

bool Prefs::SetFloat(std::string_view key, double value) {
  // SQLite turns a bound NaN into NULL, which would leave a key that exists but that no getter can
  // read.
  if (std::isnan(value)) return false;
  return Write(
      upsert_,
      [&](sqlite3_stmt* s) { return BindKey(s, key) && sqlite3_bind_double(s, 2, value) == SQLITE_OK; },
      "set");
}

bool Prefs::DeleteKey(std::string_view key) {
  return Write(
      delete_, [&](sqlite3_stmt* s) { return BindKey(s, key); }, "delete");
}

bool Prefs::DeleteAll() {
  return Write(
      delete_all_, [](sqlite3_stmt*) { return true; }, "delete all");
}

// Finds the row for a key and lets the read callback turn it into a T. The callback also receives
// the default, to return when the stored kind does not fit.
template <class T, class Read>
T Prefs::Lookup(std::string_view key, T default_value, Read&& read) const {
  std::lock_guard lock(mutex_);
  if (!select_) return default_value;
  StatementScope scope(select_);
  // A failed bind is treated as a failed step, so it is logged below and yields the default.
  int step = BindKey(select_, key) ? sqlite3_step(select_) : SQLITE_ERROR;
  // The callback runs before the scope resets the statement, as the reset would invalidate the
  // column pointers it reads.
  if (step == SQLITE_ROW) return read(select_, std::move(default_value));
  if (step != SQLITE_DONE) Log::Error(fmt::format("Preference store: get failed: {}", sqlite3_errmsg(db_)));
  return default_value;
}

std::string Prefs::GetString(std::string_view key, std::string_view default_value) const {
  return Lookup(key, std::string(default_value), [](sqlite3_stmt* s, std::string fallback) {
    if (sqlite3_column_type(s, 0) != SQLITE_TEXT) return fallback;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    // Building from the byte count keeps NULs inside the text, which a plain C string would cut
    // short.
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(s, 0)));
  });
}

int64_t Prefs::GetInt(std::string_view key, int64_t default_value) const {
  return Lookup(key, default_value, [](sqlite3_stmt* s, int64_t fallback) {
    // No conversion: a float 1.5 or a text "12" gives the fallback here.
    return sqlite3_column_type(s, 0) == SQLITE_INTEGER ? sqlite3_column_int64(s, 0) : fallback;
  });
}

double Prefs::GetFloat(std::string_view key, double default_value) const {
  return Lookup(key, default_value, [](sqlite3_stmt* s, double fallback) {
    return sqlite3_column_type(s, 0) == SQLITE_FLOAT ? sqlite3_column_double(s, 0) : fallback;
  });
}

bool Prefs::HasKey(std::string_view key) const {
  // The kind is not looked at, so a key holding text counts just like one holding a number.
  return Lookup(key, false, [](sqlite3_stmt*, bool) { return true; });
}

}  // namespace engine
