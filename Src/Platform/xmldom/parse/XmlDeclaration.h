// The XML declaration's pseudo-attributes, read the way expat reads them: version, then
// optionally encoding, then optionally standalone, in that order; a version of "1." and digits,
// an encoding name that begins with a letter, standalone "yes" or "no". The strict parser reads
// a document's declaration with it, and the writers check the data of a declaration they are
// given with it, so what a writer accepts a load accepts too (internal to the DOM).
#pragma once

#include "xmldom/XmlChars.h"

#include <cstddef>
#include <type_traits>

namespace xmldom {

// The parts of a declaration, as ranges of the units read (char16_t or UTF-8 bytes).
template <class U> struct DeclarationParts {
  const U* version = nullptr;
  const U* versionEnd = nullptr;
  // Set once the encoding is read and begins with a letter: a fault reported with it set lies
  // after it.
  const U* encoding = nullptr;
  const U* encodingEnd = nullptr;
  int standalone = -1; // 1 yes, 0 no, -1 not given
};

namespace detail {

template <class U> unsigned declUnit(const U* p) noexcept {
  return static_cast<std::make_unsigned_t<U>>(*p);
}

template <class U> bool declSpace(const U* p) noexcept {
  const unsigned c = declUnit(p);
  return c < 0x80 && isXmlSpace(c);
}

template <class U> bool declMatches(const U* a, const U* b, const char* ascii) noexcept {
  size_t i = 0;
  for (; ascii[i]; ++i)
    if (a + i == b || declUnit(a + i) != static_cast<unsigned char>(ascii[i]))
      return false;
  return a + i == b;
}

// One pseudo-attribute at q: white space, a name, '=', a quoted value of ASCII letters, digits,
// '.', '-' and '_'. Sets a's name to null at the end of the declaration; false, with `bad` at
// the place, when what stands there is none.
template <class U> struct Pseudo {
  const U* name = nullptr;
  const U* nameEnd = nullptr;
  const U* value = nullptr;
  const U* valueEnd = nullptr;
};

template <class U> bool pseudo(const U*& q, const U* end, Pseudo<U>& a, const U*& bad) {
  a.name = nullptr;
  if (q == end)
    return true;
  if (!declSpace(q)) {
    bad = q;
    return false;
  }
  while (q != end && declSpace(q))
    ++q;
  if (q == end)
    return true;
  a.name = q;
  for (;;) {
    if (q == end || declUnit(q) >= 0x80) {
      bad = q;
      return false;
    }
    unsigned c = declUnit(q);
    if (c == '=') {
      a.nameEnd = q;
      break;
    }
    if (isXmlSpace(c)) {
      a.nameEnd = q;
      while (q != end && declSpace(q))
        ++q;
      if (q == end || declUnit(q) != '=') {
        bad = q;
        return false;
      }
      break;
    }
    ++q;
  }
  if (q == a.name) {
    bad = q;
    return false;
  }
  ++q;
  while (q != end && declSpace(q))
    ++q;
  if (q == end || (declUnit(q) != '"' && declUnit(q) != '\'')) {
    bad = q;
    return false;
  }
  unsigned open = declUnit(q);
  a.value = ++q;
  for (;; ++q) {
    if (q == end) {
      bad = q;
      return false;
    }
    unsigned c = declUnit(q);
    if (c == open)
      break;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_';
    if (!ok) {
      bad = q;
      return false;
    }
  }
  a.valueEnd = q++;
  return true;
}

} // namespace detail

// Reads the pseudo-attributes in [begin, end): begin right after "<?xml", end on the '?' of
// "?>". Returns null when they are well-formed; else what is wrong, with `at` on the place.
template <class U>
const char16_t* readDeclaration(const U* begin, const U* end, DeclarationParts<U>& parts,
                                const U*& at) {
  detail::Pseudo<U> a;
  const U* r = begin;
  if (!detail::pseudo(r, end, a, at))
    return u"a pseudo-attribute is expected";
  if (!a.name) {
    at = r;
    return u"the version is missing";
  }
  if (!detail::declMatches(a.name, a.nameEnd, "version")) {
    at = a.name;
    return u"the version must come first";
  }
  bool versionOk = a.valueEnd - a.value >= 3 && detail::declUnit(a.value) == '1' &&
                   detail::declUnit(a.value + 1) == '.';
  for (const U* v = a.value + 2; versionOk && v < a.valueEnd; ++v)
    versionOk = detail::declUnit(v) >= '0' && detail::declUnit(v) <= '9';
  if (!versionOk) {
    at = a.value;
    return u"the version must be 1. followed by digits";
  }
  parts.version = a.value;
  parts.versionEnd = a.valueEnd;
  if (!detail::pseudo(r, end, a, at))
    return u"a pseudo-attribute is expected";
  if (a.name && detail::declMatches(a.name, a.nameEnd, "encoding")) {
    unsigned c = detail::declUnit(a.value);
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
      at = a.value;
      return u"an encoding name begins with a letter";
    }
    parts.encoding = a.value;
    parts.encodingEnd = a.valueEnd;
    if (!detail::pseudo(r, end, a, at))
      return u"a pseudo-attribute is expected";
  }
  if (a.name) {
    if (!detail::declMatches(a.name, a.nameEnd, "standalone")) {
      at = a.name;
      return u"only version, encoding and standalone may stand here, in that order";
    }
    if (detail::declMatches(a.value, a.valueEnd, "yes")) {
      parts.standalone = 1;
    } else if (detail::declMatches(a.value, a.valueEnd, "no")) {
      parts.standalone = 0;
    } else {
      at = a.value;
      return u"standalone must be yes or no";
    }
    while (r != end && detail::declSpace(r))
      ++r;
    if (r != end) {
      at = r;
      return u"nothing may follow standalone";
    }
  }
  return nullptr;
}

} // namespace xmldom
