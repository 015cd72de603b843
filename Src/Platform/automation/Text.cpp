// UTF-16 <-> UTF-8 at the edges of the process. Both directions validate strictly: text that
// is not well formed is refused with the position of the first offending unit, never repaired
// or passed through.
#include "automation/Text.h"

#include "automation/Error.h"
#include "support/Utf16.h"

#include <string>

namespace automation {

namespace {

[[noreturn]] void raiseBadText(std::u16string_view source, const std::string& what) {
  Error::Raise(kErrNoUnicodeTranslation, source,
               u"No mapping for the Unicode character exists in the target multi-byte code "
               u"page: " +
                   AsciiToUtf16(what));
}

std::string hexUnit(unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4)
    out[static_cast<size_t>(i)] = kHex[value & 0xF];
  return out;
}

[[noreturn]] void badUtf8(std::string_view text, size_t at, const char* why) {
  raiseBadText(u"FromUtf8", "byte 0x" + hexUnit(static_cast<unsigned char>(text[at]), 2) +
                                " at offset " + std::to_string(at) + " " + why);
}

} // namespace

std::string ToUtf8Lenient(std::u16string_view text) {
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
    support::appendCodePointAsUtf8(out, c);
  }
  return out;
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDFFF) {
      bool paired =
          c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
      if (!paired)
        raiseBadText(u"ToUtf8", "unpaired surrogate U+" + hexUnit(c, 4) + " at UTF-16 index " +
                                    std::to_string(i));
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    support::appendCodePointAsUtf8(out, c);
  }
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  auto fail = [text](size_t at, const char* why) { badUtf8(text, at, why); };
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    int len = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2, c = b0 & 0x1F, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3, c = b0 & 0x0F, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4, c = b0 & 0x07, minimum = 0x10000;
    } else if (b0 == 0xC0 || b0 == 0xC1) {
      fail(i, "starts an overlong form");
    } else if (b0 >= 0x80 && b0 <= 0xBF) {
      fail(i, "is a continuation byte without a lead byte");
    } else {
      fail(i, "is not a valid lead byte");
    }
    for (int k = 1; k < len; ++k) {
      if (i + static_cast<size_t>(k) >= n)
        fail(i, "starts a truncated sequence");
      const auto b = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((b & 0xC0) != 0x80)
        fail(i + static_cast<size_t>(k), "is not a continuation byte");
      c = (c << 6) | (b & 0x3F);
    }
    if (c < minimum)
      fail(i, "starts an overlong form");
    if (c >= 0xD800 && c <= 0xDFFF)
      fail(i, "starts an encoded surrogate code point");
    if (c > 0x10FFFF)
      fail(i, "starts a value above U+10FFFF");
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
    i += static_cast<size_t>(len);
  }
  return out;
}

std::u16string AsciiToUtf16(std::string_view ascii) {
  std::u16string out;
  out.reserve(ascii.size());
  for (char c : ascii)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

} // namespace automation
