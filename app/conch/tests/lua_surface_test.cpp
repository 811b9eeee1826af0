// The Lua surface of the program as `conch run` builds it, held against the exposure lists: what
// is listed and exists is published, what is published is listed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "lua/classes.h"
#include "lua/runtime.h"
#include "shell/script_host/gen_config.h"
#include "startup_scene.h"

namespace conch {
namespace {

namespace fs = std::filesystem;

// The last segment of a script path is the C++ class name ("shell.omvek.XXTEA" -> "XXTEA").
std::string ClassName(const std::string& path) { return path.substr(path.rfind('.') + 1); }

// Classes the project implements: those its public shell headers define.
std::set<std::string> ShellClassesInHeaders() {
  const std::regex definition(R"(^\s*(class|struct)\s+(\w+)\s*(final\s*)?[:{])");
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(CONCH_SOURCE_DIR) / "shell")) {
    const fs::path& path = entry.path();
    if (path.extension() != ".h" || path.string().find("/include/shell/") == std::string::npos) continue;
    std::ifstream in(path);
    std::string line;
    std::smatch match;
    while (std::getline(in, line))
      if (std::regex_search(line, match, definition)) names.insert(match[2]);
  }
  return names;
}

// True when `path` names a table in the runtime's globals.
bool Published(lua_State* L, const std::string& path) {
  lua_pushglobaltable(L);
  size_t start = 0;
  while (true) {
    size_t dot = path.find('.', start);
    std::string segment = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    lua_pushlstring(L, segment.data(), segment.size());
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (lua_type(L, -1) != LUA_TTABLE) {
      lua_pop(L, 1);
      return false;
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  lua_pop(L, 1);
  return true;
}

class LuaSurfaceTest : public ::testing::Test {
 protected:
  // Every subsystem's bindings are in this program: StartApp links the components of the app.
  void SetUp() override { ASSERT_NE(&StartApp, nullptr); }
  luab::Runtime runtime_{luab::RuntimeOptions{shell::ScriptExposure(), {}}};
};

TEST_F(LuaSurfaceTest, ListedShellClassesThatExistArePublished) {
  const std::set<std::string> implemented = ShellClassesInHeaders();
  ASSERT_TRUE(implemented.count("LuaManager")) << "the header scan found no shell classes";
  for (const std::string& path : shell::CustomGenConfig::ShellClasses) {
    if (!implemented.count(ClassName(path))) continue;
    EXPECT_TRUE(Published(runtime_.State(), path)) << path << " is implemented and listed but has no binding";
  }
}

TEST_F(LuaSurfaceTest, PublishedShellClassesAreListed) {
  const auto& listed = shell::CustomGenConfig::ShellClasses;
  for (const auto& c : luab::detail::GetRegistry(runtime_.State()).Classes()) {
    if (!c->path.starts_with("shell.") || !c->published) continue;
    EXPECT_NE(std::find(listed.begin(), listed.end(), c->path), listed.end())
        << c->path << " is published but missing from CustomGenConfig::ShellClasses";
  }
}

TEST_F(LuaSurfaceTest, ListedEngineNamesAreBound) {
  for (const auto* list : {&shell::CustomGenConfig::LuaCallCSharp, &shell::CustomGenConfig::TweenList,
                           &shell::ZGenConfig::LuaCallCSharp, &shell::ZGenConfig::ReflectionUseLua}) {
    for (const std::string& path : *list)
      EXPECT_TRUE(Published(runtime_.State(), path)) << path << " is listed but the engine binds no such class";
  }
  // Black-listed members must name something that exists, or they hide nothing.
  for (const auto& entry : shell::CustomGenConfig::BlackList) {
    ASSERT_GE(entry.size(), 2u);
    EXPECT_NE(luab::detail::GetRegistry(runtime_.State()).FindPath(entry[0]), nullptr) << entry[0];
  }
}

TEST_F(LuaSurfaceTest, ScriptHostClassesAreReachable) {
  // The members scripts call on the classes the script host adds to the surface.
  const char* members[] = {
      "shell.FileDecrypt.Encrypt", "shell.FileDecrypt.Decrypt", "shell.FileDecrypt.SignXXTEA",
      "shell.omvek.Signature.new", "shell.Util.VerifyRsa",      "shell.omvek.XXTEA.Decrypt",
  };
  for (const std::string member : members) {
    std::string chunk = "assert(type(" + member + ") == 'function')";
    luab::Status status = runtime_.DoString(chunk, "=surface");
    EXPECT_TRUE(status.Ok()) << member << ": " << status.Message();
  }
}

}  // namespace
}  // namespace conch
