/*
 * Wraps an ICU regular expression: Compile turns UTF-8 source into an immutable pattern that can
 * be shared, and Find builds a new matcher for each search.
 */
#include "unicode_pattern.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

namespace shell {

// Defined here to keep ICU out of the header. The destructor is defaulted below it because
// unique_ptr needs the complete type to delete it.
struct UnicodePattern::Impl {
  std::unique_ptr<icu::RegexPattern> pattern;
};

UnicodePattern::UnicodePattern(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
UnicodePattern::~UnicodePattern() = default;

std::shared_ptr<const UnicodePattern> UnicodePattern::Compile(std::string_view utf8, std::string& error) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse{};
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(source, 0, parse, status));
  if (U_FAILURE(status) || !pattern) {
    error = std::string(u_errorName(status)) + " at offset " + std::to_string(parse.offset);
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->pattern = std::move(pattern);
  // The constructor is private, which rules out make_shared.
  return std::shared_ptr<const UnicodePattern>(new UnicodePattern(std::move(impl)));
}

bool UnicodePattern::Find(std::u16string_view text) const {
  UErrorCode status = U_ZERO_ERROR;
  // Read-only alias: no copy of the text.
  icu::UnicodeString subject(false, text.data(), static_cast<int32_t>(text.size()));
  // The matcher refers to subject without copying it, so subject must outlive it.
  std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(subject, status));
  if (U_FAILURE(status) || !matcher) return false;
  bool found = matcher->find(status);
  // An ICU error during the search, such as a stack overflow, counts as no match.
  return U_SUCCESS(status) && found;
}

}  // namespace shell
