// Automation errors. The UTF-8 line of what() is built once, when the error is made, so that
// what() stays noexcept and cheap.
#include "automation/Error.h"

#include "automation/Text.h"

#include <cstdio>

namespace automation {

namespace {

// Diagnostics must never fail on their own text: an unpaired surrogate in a source or a
// description is shown as U+FFFD instead of raising while an error is being built.
std::string lenientUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

} // namespace

Error::Error(int32_t number, std::u16string source, std::u16string description)
    : number_(number), source_(std::move(source)), description_(std::move(description)) {
  char head[48];
  std::snprintf(head, sizeof head, "error %d (0x%08X)", static_cast<int>(number_),
                static_cast<unsigned>(static_cast<uint32_t>(number_)));
  what_ = head;
  if (!source_.empty()) {
    what_ += " in ";
    what_ += lenientUtf8(source_);
  }
  what_ += ": ";
  what_ += lenientUtf8(description_);
}

const char* Error::what() const noexcept {
  return what_.c_str();
}

void Error::Raise(int32_t number, std::u16string_view source, std::u16string_view description) {
  throw Error(number, std::u16string(source), std::u16string(description));
}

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
