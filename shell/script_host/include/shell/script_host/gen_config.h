#pragma once
// The lists that steer what the script runtime exposes. Read when a runtime is created (the
// registration of bindings); nothing reads them while the game runs.
//
//   LuaCallCSharp     engine classes published under `engine` (a class not listed here, in
//                     TweenList or in ZGenConfig has no table; its values and members still work),
//                     and the shell classes with bindings
//   TweenList         the tween facility's classes
//   CSharpCallLua     the callback shapes scripts hand to the shell (documentation of what the
//                     binding layer converts: any std::function of these shapes)
//   BlackList         members left out: {class, member} or {class, member, parameter types...}
//   ReflectionUseLua  classes kept reachable by name
//   ShellClasses      the shell classes scripts reach, by script path; each one that the project
//                     implements must have a binding, and nothing else of the shell is published

#include <string>
#include <vector>

#include "lua/exposure.h"

namespace shell {

class CustomGenConfig {
 public:
  static const std::vector<std::string> LuaCallCSharp;
  static const std::vector<std::string> TweenList;
  static const std::vector<std::string> CSharpCallLua;
  static const std::vector<std::vector<std::string>> BlackList;
  static const std::vector<std::string> ShellClasses;
};

class ZGenConfig {
 public:
  static const std::vector<std::string> LuaCallCSharp;
  static const std::vector<std::string> CSharpCallLua;
  static const std::vector<std::vector<std::string>> BlackList;
  static const std::vector<std::string> ReflectionUseLua;
};

// The exposure both classes describe, for luab::RuntimeOptions.
luab::ExposureConfig ScriptExposure();

}  // namespace shell
