/*
 * Exercises the preference store on real SQLite files in temporary directories. Durability is
 * tested by letting one Prefs go out of scope and opening another on the same path. The failure
 * tests put a garbage file, an impossible path or a locked database in the way, then check the
 * log, the persistence flag and what is left on disk.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "conch_testing/temp_dir.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/io/prefs.h"

namespace engine {
namespace {

TEST(PrefsTest, ValuesOfEachKindSurviveAReopen) {
  conch_testing::TempDir dir;
  // The length is given because a plain literal would stop at the NUL.
  const std::string nul_text("a\0b", 3);
  // Breaks out of a quoted SQL string if keys are ever pasted into the statement text; bound as a
  // parameter it is just a key.
  const std::string quote_key = "'); DROP TABLE prefs; --";
  {
    Prefs prefs(dir / "p.sqlite");
    ASSERT_TRUE(prefs.IsPersistent());
    EXPECT_TRUE(prefs.SetString("AppleUserId", "001234.abc"));
    EXPECT_TRUE(prefs.SetString("nul", nul_text));
    EXPECT_TRUE(prefs.SetString(quote_key, "\xe4\xb8\xad"));
    // The lowest 64-bit value shows that integers do not pass through a narrower type or a double.
    EXPECT_TRUE(prefs.SetInt("big", std::numeric_limits<int64_t>::min()));
    EXPECT_TRUE(prefs.SetFloat("volume", 0.25));
    EXPECT_TRUE(prefs.SetString("replaced", "old"));
    EXPECT_TRUE(prefs.SetInt("replaced", 7));  // a key holds one value of one kind
  }
  // A second store on the same file: from here on values come from disk, not from the first
  // object's state.
  Prefs prefs(dir / "p.sqlite");
  EXPECT_EQ(prefs.GetString("AppleUserId"), "001234.abc");
  EXPECT_EQ(prefs.GetString("nul"), nul_text);
  EXPECT_EQ(prefs.GetString(quote_key), "\xe4\xb8\xad");
  EXPECT_EQ(prefs.GetInt("big"), std::numeric_limits<int64_t>::min());
  EXPECT_DOUBLE_EQ(prefs.GetFloat("volume"), 0.25);
  EXPECT_EQ(prefs.GetInt("replaced"), 7);
  // The integer replaced the text "old", so reading the key as a string falls back.
  EXPECT_EQ(prefs.GetString("replaced", "none"), "none");
}

TEST(PrefsTest, MissingKeysAndOtherKindsGiveTheDefault) {
  conch_testing::TempDir dir;
  Prefs prefs(dir / "p.sqlite");
  prefs.SetString("s", "12");
  prefs.SetInt("i", 12);
  prefs.SetFloat("f", 1.5);
  struct Case {
    const char* key;
    std::string as_string;
    int64_t as_int;
    double as_float;
  };
  // Each key is read as all three kinds. The default must come back off the diagonal: the text
  // "12" is not parsed as 12, and the integer 12 is not widened to a float.
  const Case cases[] = {
      {"s", "12", -1, -1},
      {"i", "-", 12, -1},
      {"f", "-", -1, 1.5},
      {"missing", "-", -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(prefs.GetString(c.key, "-"), c.as_string);
    EXPECT_EQ(prefs.GetInt(c.key, -1), c.as_int);
    EXPECT_DOUBLE_EQ(prefs.GetFloat(c.key, -1), c.as_float);
  }
  // The refusal must also leave no row behind, which HasKey would reveal.
  EXPECT_FALSE(prefs.SetFloat("nan", std::nan("")));
  EXPECT_FALSE(prefs.HasKey("nan"));
}

TEST(PrefsTest, DeleteRemovesKeysDurably) {
  conch_testing::TempDir dir;
  {
    Prefs prefs(dir / "p.sqlite");
    prefs.SetString("a", "1");
    prefs.SetString("b", "2");
    prefs.SetString("c", "3");
    EXPECT_TRUE(prefs.HasKey("a"));
    EXPECT_TRUE(prefs.DeleteKey("a"));
    // Deleting an absent key succeeds, as the wanted state already holds.
    EXPECT_TRUE(prefs.DeleteKey("never-there"));
    EXPECT_FALSE(prefs.HasKey("a"));
  }
  {
    // Reopened to show that the deletion reached the file.
    Prefs prefs(dir / "p.sqlite");
    EXPECT_FALSE(prefs.HasKey("a"));
    EXPECT_TRUE(prefs.HasKey("b"));
    EXPECT_TRUE(prefs.DeleteAll());
  }
  Prefs prefs(dir / "p.sqlite");
  EXPECT_FALSE(prefs.HasKey("b"));
  EXPECT_FALSE(prefs.HasKey("c"));
}

TEST(PrefsTest, WorldServiceKeepsTheStoreInThePersistentDataDirectory) {
  conch_testing::TempDir data;
  {
    // The test does not create "persistent" itself; opening the store creates missing parent
    // directories.
    World world(WorldOptions{std::make_shared<ManualClock>(), data / "persistent", data / "package"});
    EXPECT_TRUE(world.Service<Prefs>().SetInt("launches", 1));
  }
  EXPECT_TRUE(std::filesystem::exists(data / "persistent" / std::string(Prefs::kFileName)));
  // A new world on the same directories stands for the next run of the program.
  World world(WorldOptions{std::make_shared<ManualClock>(), data / "persistent", data / "package"});
  EXPECT_EQ(world.Service<Prefs>().GetInt("launches"), 1);
}

TEST(PrefsTest, UnreadableFileIsMovedAsideAndAFreshStoreStarts) {
  conch_testing::TempDir dir;
  // 4096 bytes of 'x' lack the SQLite header, so opening fails with "not a database", one of the
  // two errors that lead to a rename.
  conch_testing::WriteFile(dir / "p.sqlite", std::string(4096, 'x'));
  ScopedLogCapture log;
  Prefs prefs(dir / "p.sqlite");
  EXPECT_TRUE(prefs.IsPersistent());
  EXPECT_TRUE(log.Sink().Contains("moved aside"));
  // The damaged bytes must be kept unchanged, not just a file of that name.
  EXPECT_EQ(conch_testing::ReadFile(dir / "p.sqlite.corrupt"), std::string(4096, 'x'));
  EXPECT_TRUE(prefs.SetString("k", "v"));
  EXPECT_EQ(prefs.GetString("k"), "v");
}

TEST(PrefsTest, StoreThatCannotBeOpenedStillAnswersForTheRun) {
  conch_testing::TempDir dir;
  // With a plain file in the place of the parent directory, neither the directory nor the database
  // can be created.
  conch_testing::WriteFile(dir / "blocker", "a file where a directory should be");
  ScopedLogCapture log;
  Prefs prefs(dir / "blocker" / "p.sqlite");
  EXPECT_FALSE(prefs.IsPersistent());
  EXPECT_TRUE(log.Sink().Contains("only for this run"));
  // The in-memory fallback accepts writes and answers reads like the real store.
  EXPECT_TRUE(prefs.SetInt("k", 3));
  EXPECT_EQ(prefs.GetInt("k"), 3);
}

TEST(PrefsTest, StoreLockedByAnotherConnectionIsKeptNotMovedAside) {
  conch_testing::TempDir dir;
  const auto file = dir / "p.sqlite";
  { EXPECT_TRUE(Prefs(file).SetString("k", "kept")); }
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  // An exclusive lock shuts out readers as well as writers, so the store cannot even check its
  // table.
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
            SQLITE_OK);
  {
    ScopedLogCapture log;
    Prefs locked(file);  // waits out its busy time-out, then serves this run from memory
    EXPECT_FALSE(locked.IsPersistent());
    EXPECT_FALSE(log.Sink().Contains("moved aside"));
  }
  // With locking_mode=EXCLUSIVE the commit alone does not release the file lock; closing the
  // connection does.
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_FALSE(std::filesystem::exists(dir / "p.sqlite.corrupt"));
  // Opens the file once more, now unlocked, to show that the earlier value is still there.
  EXPECT_EQ(Prefs(file).GetString("k"), "kept");
}

}  // namespace
}  // namespace engine
