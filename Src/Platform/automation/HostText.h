// Small text helpers of the dispatch layer and the component host: ASCII case-insensitive
// comparison (member names and ProgIDs are ASCII identifiers; other characters compare
// exactly), quoting, and diagnostics from bytes that may not be UTF-8 (paths, dlerror texts).
#pragma once

#include "automation/Text.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace automation::host {

template <class Char> constexpr Char FoldAscii(Char c) {
  return (c >= Char('A') && c <= Char('Z')) ? Char(c - Char('A') + Char('a')) : c;
}

template <class Char>
bool EqualsIgnoreAsciiCaseOf(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i]))
      return false;
  return true;
}
inline bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  return EqualsIgnoreAsciiCaseOf(a, b);
}
inline bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b) {
  return EqualsIgnoreAsciiCaseOf(a, b);
}

// "'text'", built by appending (g++ 12 misreports "'" + string as an overlapping copy).
inline std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  out += text;
  out += '\'';
  return out;
}

// UTF-8 to UTF-16 for error texts: bytes that are not UTF-8 are shown as \xNN instead of
// turning the report of one failure into another failure.
inline std::u16string DiagnosticText(std::string_view bytes) {
  try {
    return FromUtf8(bytes);
  } catch (...) {
    std::string ascii;
    ascii.reserve(bytes.size());
    for (const char c : bytes) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x80) {
        ascii += c;
      } else {
        char buf[5];
        std::snprintf(buf, sizeof buf, "\\x%02X", u);
        ascii += buf;
      }
    }
    return AsciiToUtf16(ascii);
  }
}

} // namespace automation::host
