#pragma once
// Which classes a runtime publishes and which members it leaves out, and the process-wide list of
// binding functions.
//
// Subsystems expose their classes with a binding function (see lua/classes.h) added once, before
// the runtime that should see them is created:
//
//   static void BindTransport(luab::Binder& b) { ... }
//   LUAB_BINDINGS(BindTransport);   // at namespace scope, in a .cpp the program links anyway
//
// LUAB_BINDINGS registers at static initialisation. A static library's object file is linked only
// when something in it is used, so put the line in the .cpp of the class it exposes (its
// component code is linked whenever the program uses the class), or call luab::AddBindings from
// code that runs at start-up.

#include <string>
#include <string_view>
#include <vector>

namespace luab {

class Binder;
using BindFunction = void (*)(Binder&);

struct ExposureConfig {
  // Engine classes ("engine.X") published as tables; empty publishes all. A class left out still
  // works as a base class and for values of its type, it only has no table to name it by.
  std::vector<std::string> exposed_types;
  // Members left out: {class path, member} or {class path, member, parameter type names...} for one
  // overload (type names as TypeName gives them: "int32", "string", "list<int32>", "shell.X").
  std::vector<std::vector<std::string>> black_list;
};

// Adds a binding function, run for every runtime created afterwards in the order added. Adding
// the same function again does nothing. Thread-safe.
void AddBindings(BindFunction bind);
std::vector<BindFunction> RegisteredBindings();

struct BindingsRegistrar {
  explicit BindingsRegistrar(BindFunction bind) { AddBindings(bind); }
};

}  // namespace luab

#define LUAB_BINDINGS_CAT2(a, b) a##b
#define LUAB_BINDINGS_CAT(a, b) LUAB_BINDINGS_CAT2(a, b)
#define LUAB_BINDINGS(function) \
  static const ::luab::BindingsRegistrar LUAB_BINDINGS_CAT(luab_bindings_, __LINE__)(function)
