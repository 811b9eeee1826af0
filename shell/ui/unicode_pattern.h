#pragma once
// One ICU regular expression, compiled once, searched in UTF-16 texts.

#include <memory>
#include <string>
#include <string_view>

namespace shell {

class UnicodePattern {
 public:
  // Null with `error` set when the pattern does not compile.
  static std::shared_ptr<const UnicodePattern> Compile(std::string_view utf8, std::string& error);
  ~UnicodePattern();

  // A match anywhere in `text`; lone surrogates are code points of category Cs.
  bool Find(std::u16string_view text) const;

 private:
  struct Impl;
  explicit UnicodePattern(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
