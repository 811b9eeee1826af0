#pragma once
// The scripts' JSON module, built on RapidJSON, with the lua-rapidjson interface:
//
//   rapidjson.encode(value [, {pretty=, sort_keys=, empty_table_as_array=, max_depth=}]) -> text
//   rapidjson.decode(text)            -> value | nil, error text
//   rapidjson.load(path)              -> value | nil, error text
//   rapidjson.dump(value, path [, options]) -> true | nil, error text (file trouble)
//   rapidjson.null                    the JSON null (decode gives it; encode writes it)
//   rapidjson.object([t]) / array([t])  marks t (or a new table) so it encodes as object / array;
//                                     a table with a metatable of its own keeps it, and the
//                                     metatable gets the mark (field __jsontype)
//   rapidjson.isobject(v) / isarray(v)  true for marked tables (decode marks what it makes)
//
// An unmarked table encodes as an array when its keys are exactly 1..n (n > 0), else as an
// object (integer keys written as decimal strings); an empty one as {} unless
// empty_table_as_array. A float with a whole value in the 64-bit integer range is written as an
// integer (1990, not 1990.0); others as floats. Cycles, tables nested deeper than max_depth
// (default 1000, held to at most 2000), functions, userdata, NaN/infinity and keys that are
// neither strings nor integers raise an error. Decoding skips a leading UTF-8 byte-order mark and
// never raises for bad JSON.
//
// Register with Runtime::RegisterBuiltin("rapidjson", luaopen_rapidjson) in a luab::Runtime.

#include <lua.hpp>

extern "C" int luaopen_rapidjson(lua_State* L);
