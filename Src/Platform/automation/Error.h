// Automation errors: a number, a source and a description, raised as a C++ exception inside
// the process and turned into a failing status plus error information at the dispatch boundary.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace automation {

class Error : public std::exception {
public:
  Error(int32_t number, std::u16string source, std::u16string description);

  int32_t Number() const noexcept { return number_; }
  const std::u16string& Source() const noexcept { return source_; }
  const std::u16string& Description() const noexcept { return description_; }

  // One UTF-8 line with all three parts: "error 91 (0x0000005B) in SOURCE: DESCRIPTION".
  const char* what() const noexcept override;

  // Raises a new error.
  [[noreturn]] static void Raise(int32_t number, std::u16string_view source,
                                 std::u16string_view description);
  // Raises this error again under another source; number and description are kept.
  [[noreturn]] void Reraise(std::u16string_view newSource) const;

private:
  int32_t number_;
  std::u16string source_;
  std::u16string description_;
  std::string what_;
};

// The standard run-time failures and their fixed descriptions.
inline constexpr int32_t kErrInvalidArgument = 5;     // "Invalid procedure call or argument"
inline constexpr int32_t kErrOverflow = 6;            // "Overflow"
inline constexpr int32_t kErrSubscriptOutOfRange = 9; // "Subscript out of range"
inline constexpr int32_t kErrTypeMismatch = 13;       // "Type mismatch"
inline constexpr int32_t kErrObjectNotSet = 91; // "Object variable or With block variable not set"
inline constexpr int32_t kErrInvalidUseOfNull = 94;    // "Invalid use of Null"
inline constexpr int32_t kErrCannotCreateObject = 429; // "Cannot create object"

// The standard description of a run-time failure number (empty for numbers it does not know).
std::u16string_view StandardDescription(int32_t number) noexcept;

// Raise the standard failure with its standard description under the given source.
[[noreturn]] void RaiseInvalidArgument(std::u16string_view source = {});
[[noreturn]] void RaiseOverflow(std::u16string_view source = {});
[[noreturn]] void RaiseSubscriptOutOfRange(std::u16string_view source = {});
[[noreturn]] void RaiseTypeMismatch(std::u16string_view source = {});
[[noreturn]] void RaiseObjectNotSet(std::u16string_view source = {});

} // namespace automation
