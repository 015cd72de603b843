// Automation errors. The UTF-8 line of what() is built once, when the error is made, so that
// what() stays noexcept and cheap.
#include "automation/Error.h"

#include "automation/Text.h"

#include <cstdio>

namespace automation {

// Builds the exception that carries an automation failure and the helpers that throw it. The
// constructor moves the three parts into members, then formats what_ from those members, because
// the parameters have been moved from by then. Each named helper goes through raiseStandard, which
// looks up the text for its number and hands both to Error::Raise, where the views become owned
// strings before the throw.
Error::Error(int32_t number, std::u16string source, std::u16string description)
    : number_(number), source_(std::move(source)), description_(std::move(description)) {
  // The longest text, "error -2147483648 (0x80000000)", takes 30 characters plus the terminator,
  // so 48 bytes cannot truncate it.
  char head[48];
  std::snprintf(head, sizeof head, "error %d (0x%08X)", static_cast<int>(number_),
                static_cast<unsigned>(static_cast<uint32_t>(number_)));
  what_ = head;
  if (!source_.empty()) {
    what_ += " in ";
    // The strict ToUtf8 would throw its own Error on an unpaired surrogate and replace the failure
    // being reported.
    what_ += ToUtf8Lenient(source_);
  }
  what_ += ": ";
  what_ += ToUtf8Lenient(description_);
}

const char* Error::what() const noexcept {
  return what_.c_str();
}

void Error::Raise(int32_t number, std::u16string_view source, std::u16string_view description) {
  throw Error(number, std::u16string(source), std::u16string(description));
}

// Throws a new object instead of changing this one, so what_ is rebuilt with the new source.
void Error::Reraise(std::u16string_view newSource) const {
  throw Error(number_, std::u16string(newSource), description_);
}

std::u16string_view StandardDescription(int32_t number) noexcept {
  switch (number) {
  case kErrInvalidArgument:
    return u"Invalid procedure call or argument";
  case kErrOverflow:
    return u"Overflow";
  case kErrSubscriptOutOfRange:
    return u"Subscript out of range";
  case kErrTypeMismatch:
    return u"Type mismatch";
  case kErrObjectNotSet:
    return u"Object variable or With block variable not set";
  case kErrInvalidUseOfNull:
    return u"Invalid use of Null";
  case kErrCannotCreateObject:
    return u"Cannot create object";
  default:
    return {};
  }
}

namespace {
[[noreturn]] void raiseStandard(int32_t number, std::u16string_view source) {
  Error::Raise(number, source, StandardDescription(number));
}
} // namespace

void RaiseInvalidArgument(std::u16string_view source) {
  raiseStandard(kErrInvalidArgument, source);
}
void RaiseOverflow(std::u16string_view source) {
  raiseStandard(kErrOverflow, source);
}
void RaiseSubscriptOutOfRange(std::u16string_view source) {
  raiseStandard(kErrSubscriptOutOfRange, source);
}
void RaiseTypeMismatch(std::u16string_view source) {
  raiseStandard(kErrTypeMismatch, source);
}
void RaiseObjectNotSet(std::u16string_view source) {
  raiseStandard(kErrObjectNotSet, source);
}

} // namespace automation
