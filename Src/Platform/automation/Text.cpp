// UTF-16 <-> UTF-8 at the edges of the process. Both directions validate strictly: text that
// is not well formed is refused with the position of the first offending unit, never repaired
// or passed through. The conversions themselves (ASCII in blocks) are support's strict ones.
#include "automation/Text.h"

#include "automation/Error.h"
#include "support/Utf16.h"
#include "support/Utf8Strict.h"

#include <string>

namespace automation {

namespace {

// Converts text one code point at a time: the UTF-16 readers join surrogate pairs and encode
// through AppendUtf8, while FromUtf8 decodes, checks and splits into pairs again. The strict
// converters report bad input through raiseBadText, which throws an Error. Error's constructor in
// turn calls ToUtf8Lenient, so that function has to replace bad units rather than raise, or
// reporting one bad string would set off another report.
[[noreturn]] void raiseBadText(std::u16string_view source, const std::string& what) {
  Error::Raise(kErrNoUnicodeTranslation, source,
               u"No mapping for the Unicode character exists in the target multi-byte code "
               u"page: " +
                   AsciiToUtf16(what));
}

// Fills the digits from the right and drops higher ones that do not fit: 0xD800 with 4 digits
// gives "D800".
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
  support::TextFault fault;
  if (!support::utf16ToUtf8Strict(text, out, fault))
    raiseBadText(u"ToUtf8", "unpaired surrogate U+" + hexUnit(text[fault.at], 4) +
                                " at UTF-16 index " + std::to_string(fault.at));
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  support::TextFault fault;
  if (!support::utf8ToUtf16Strict(text, out, fault))
    badUtf8(text, fault.at, fault.why);
  return out;
}

std::u16string AsciiToUtf16(std::string_view ascii) {
  std::u16string out;
  out.reserve(ascii.size());
  // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9 where char is signed, instead
  // of 0xFFE9.
  for (char c : ascii)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

} // namespace automation
