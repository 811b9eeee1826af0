#pragma once
// Natives made from C++ callables: arguments converted with lua/value.h, result pushed, bad
// arguments reported as "bad argument #n to 'name' (T expected, got U)".

#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "lua/stack.h"
#include "lua/value.h"

namespace luab {
namespace detail {

template <class F>
struct Signature : Signature<decltype(&std::decay_t<F>::operator())> {};
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
};
template <class R, class... A>
struct Signature<R(A...)> : Signature<R (*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const> : Signature<R (*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...)> : Signature<R (*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const noexcept> : Signature<R (*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) noexcept> : Signature<R (*)(A...)> {};
template <class R, class... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// How one parameter is read: references to exposed classes point into the Lua value for the call;
// every other parameter is converted into a local.
template <class A>
struct Arg {
  using Bare = std::remove_cvref_t<A>;
  static constexpr bool kByPointer = std::is_reference_v<A> && ExposedClass<Bare>;
  using Stored = std::conditional_t<kByPointer, Bare*, std::decay_t<A>>;
  // Optional parameters may be left out.
  static constexpr bool kOptional = IsOptional<Stored>::value;

  static bool Read(lua_State* L, int idx, Stored& s) {
    if constexpr (kByPointer) {
      return Traits<Stored>::Get(L, idx, s) && s != nullptr;
    } else {
      return Traits<Stored>::Get(L, idx, s);
    }
  }
  // For choosing between overloads (value.h's Accepts; a reference takes no nil).
  static bool Accepts(lua_State* L, int idx) {
    if constexpr (kByPointer) {
      Stored s{};
      return Read(L, idx, s);
    } else {
      return luab::Accepts<Stored>(L, idx);
    }
  }
  static decltype(auto) Pass(Stored& s) {
    if constexpr (kByPointer)
      return static_cast<A>(*s);
    else if constexpr (std::is_lvalue_reference_v<A>)
      return static_cast<A>(s);
    else
      return static_cast<Stored&&>(s);
  }
  static std::string Name(lua_State* L) { return Traits<std::decay_t<Stored>>::Name(L); }
};

int ArgError(lua_State* L, const std::string& function, int idx, const std::string& expected);
// The object before the colon is missing, of another class, or destroyed (`got`: it converted).
int SelfError(lua_State* L, const std::string& function, bool got, const std::string& expected);

template <class... A, size_t... I>
int ReadArgs([[maybe_unused]] lua_State* L, [[maybe_unused]] int first, std::tuple<typename Arg<A>::Stored...>& args, std::index_sequence<I...>) {
  int bad = -1;
  ((bad < 0 && !Arg<A>::Read(L, first + static_cast<int>(I), std::get<I>(args)) ? (bad = static_cast<int>(I)) : 0),
   ...);
  return bad;
}

template <class... A>
std::string ArgName([[maybe_unused]] lua_State* L, int i) {
  std::string names[] = {Arg<A>::Name(L)..., ""};
  return names[i];
}

template <class R, class... A, class F, class Self, size_t... I>
int Apply(lua_State* L, F& f, Self* self, std::tuple<typename Arg<A>::Stored...>& args, std::index_sequence<I...>) {
  auto invoke = [&]() -> decltype(auto) {
    if constexpr (std::is_void_v<Self>)
      return f(Arg<A>::Pass(std::get<I>(args))...);
    else
      return f(*self, Arg<A>::Pass(std::get<I>(args))...);
  };
  if constexpr (std::is_void_v<R>) {
    invoke();
    return 0;
  } else if constexpr (std::is_lvalue_reference_v<R> && kIsEngineObject<std::remove_cvref_t<R>>) {
    luab::Push(L, &invoke());
    return 1;
  } else {
    luab::Push(L, invoke());
    return kResultCount<std::decay_t<R>>;
  }
}

template <class... A>
bool Matches(lua_State* L, int first) {
  int given = lua_gettop(L) - first + 1;
  int required = 0;
  int i = 0;
  ((++i, Arg<A>::kOptional ? 0 : (required = i)), ...);
  if (given < required || given > static_cast<int>(sizeof...(A))) return false;
  [[maybe_unused]] int idx = first;
  return (Arg<A>::Accepts(L, idx++) && ...);
}

// The native for `f(args...)` (Self void) or `f(self, args...)` with self at index 1.
template <class Self, class R, class F, class... A>
struct Bound {
  F f;
  std::string name;

  int operator()(lua_State* L) {
    constexpr int kFirst = std::is_void_v<Self> ? 1 : 2;
    Self* self = nullptr;
    if constexpr (!std::is_void_v<Self>) {
      bool got = Traits<Self*>::Get(L, 1, self);
      if (!got || self == nullptr) return SelfError(L, name, got, Traits<Self*>::Name(L));
    }
    std::tuple<typename Arg<A>::Stored...> args;
    int bad = ReadArgs<A...>(L, kFirst, args, std::index_sequence_for<A...>{});
    if (bad >= 0) return ArgError(L, name, kFirst + bad, ArgName<A...>(L, bad));
    return Apply<R, A...>(L, f, self, args, std::index_sequence_for<A...>{});
  }
  static int Run(void* bound, lua_State* L) { return (*static_cast<Bound*>(bound))(L); }
};

template <class B>
void DeleteBound(void* bound) {
  delete static_cast<B*>(bound);
}

// Every binding makes one of these, so it keeps to what is its own: the owner is a
// shared_ptr<void> with a plain deleter (one control block type for all bindings), and the call
// goes through `direct` rather than a std::function.
template <class Self, class R, class... A, class F>
void SetBound(Function::Candidate& candidate, std::string name, F f, std::tuple<A...>*) {
  using B = Bound<Self, R, F, A...>;
  candidate.callable = std::shared_ptr<void>(static_cast<void*>(new B{std::move(f), std::move(name)}), &DeleteBound<B>);
  candidate.direct = &B::Run;
}

template <class... A>
std::vector<std::string> ParameterTypes([[maybe_unused]] lua_State* L, std::tuple<A...>*) {
  return {Arg<A>::Name(L)...};
}

template <class Self, class... A>
bool (*MakeMatcher(std::tuple<A...>*))(lua_State*) {
  return [](lua_State* L) { return Matches<A...>(L, std::is_void_v<Self> ? 1 : 2); };
}

template <class Tuple>
struct DropFirst {
  using Type = std::tuple<>;
};
template <class First, class... Rest>
struct DropFirst<std::tuple<First, Rest...>> {
  using Type = std::tuple<Rest...>;
};

}  // namespace detail

// A function candidate from a callable: Self void for static functions; else the callable takes
// `Self&` first and is called with the object before the colon.
template <class Self, class F>
Function::Candidate MakeCandidate(lua_State* L, std::string name, F f) {
  using Sig = detail::Signature<std::decay_t<F>>;
  using Args = std::conditional_t<std::is_void_v<Self>, typename Sig::Args,
                                  typename detail::DropFirst<typename Sig::Args>::Type>;
  Args* tag = nullptr;
  std::string result;
  if constexpr (!std::is_void_v<typename Sig::Result>) result = TypeName<typename Sig::Result>(L);
  Function::Candidate candidate{{}, detail::MakeMatcher<Self>(tag), detail::ParameterTypes(L, tag), std::move(result)};
  detail::SetBound<Self, typename Sig::Result>(candidate, std::move(name), std::move(f), tag);
  return candidate;
}

}  // namespace luab
