// The units a writer of this layer puts out: UTF-16 (char16_t), as the DOM holds its text, or
// UTF-8 (char), straight from the same values with no UTF-16 copy on the way (internal to the
// library, not part of the DOM interface). The serializer and the indented rendering of a
// message are written once over OutUnits<U>.
#pragma once

#include "xmldom/Dom.h"
#include "xmldom/DomEscape.h"

#include "support/Utf8Out.h"

#include <cstddef>
#include <string_view>

namespace xmldom {

// Raises the error of automation::ToUtf8 for text that holds an unpaired surrogate (which the
// DOM's writers never let into a tree).
[[noreturn]] void raiseUnpairedSurrogate();

template <class U> struct OutUnits;

template <> struct OutUnits<char16_t> {
  // Units a UTF-16 unit of a value takes at most.
  static constexpr size_t kPerUnit = 1;
  // Whether any unit of s needs escaping under kMask (or, in UTF-8, is past ASCII).
  template <uint64_t kMask> static bool needsLook(std::u16string_view s) noexcept {
    return needsEscape<kMask>(s.data(), s.size());
  }
  // How many units at the start of s need no look.
  template <uint64_t kMask> static size_t plain(std::u16string_view s) noexcept {
    return plainPrefix<kMask>(s.data(), s.size());
  }
  static size_t length(std::u16string_view s) noexcept { return s.size(); }
  static size_t nameLength(const Name& n) noexcept { return n.qname.size(); }
  // Writes s, which needs no look, at p.
  static char16_t* putPlain(char16_t* p, std::u16string_view s) noexcept {
    return copyUnits(p, s.data(), s.size());
  }
  // Writes any s at p, in room for kPerUnit units per unit of s.
  static char16_t* put(char16_t* p, std::u16string_view s) noexcept { return putPlain(p, s); }
  static char16_t* putName(char16_t* p, const Name& n) noexcept { return putPlain(p, n.qname); }
};

template <> struct OutUnits<char> {
  static constexpr size_t kPerUnit = support::kUtf8PerUnit;
  template <uint64_t kMask> static bool needsLook(std::u16string_view s) noexcept {
    return needsEscape<kMask, true>(s.data(), s.size());
  }
  template <uint64_t kMask> static size_t plain(std::u16string_view s) noexcept {
    return plainPrefix<kMask, true>(s.data(), s.size());
  }
  static size_t length(std::u16string_view s) noexcept {
    return support::utf8Length(s.data(), s.size());
  }
  static size_t nameLength(const Name& n) noexcept {
    return n.ascii ? n.qname.size() : length(n.qname);
  }
  static char* putPlain(char* p, std::u16string_view s) noexcept {
    return support::narrowAscii(p, s.data(), s.size());
  }
  static char* put(char* p, std::u16string_view s) {
    char* end = support::writeUtf8(p, s.data(), s.size());
    if (!end) [[unlikely]]
      raiseUnpairedSurrogate();
    return end;
  }
  static char* putName(char* p, const Name& n) {
    return n.ascii ? putPlain(p, n.qname) : put(p, n.qname);
  }
};

} // namespace xmldom
