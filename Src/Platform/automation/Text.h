// The automation string is UTF-16 (std::u16string). UTF-8 appears only at the edges of the
// process: files, the console, command lines. Both directions refuse ill-formed input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace automation {

// Error number for text that cannot be converted (no mapping for the Unicode character).
inline constexpr int32_t kErrNoUnicodeTranslation = static_cast<int32_t>(0x80070459);

// UTF-16 -> UTF-8. An unpaired surrogate raises kErrNoUnicodeTranslation naming its position.
std::string ToUtf8(std::u16string_view text);
// UTF-8 -> UTF-16. Ill-formed UTF-8 (bad lead or continuation byte, overlong form, surrogate
// code point, value above U+10FFFF, truncated sequence) raises kErrNoUnicodeTranslation naming
// the byte offset.
std::u16string FromUtf8(std::string_view text);

// For diagnostics, which must never fail on their own text: UTF-16 -> UTF-8 with every
// unpaired surrogate shown as U+FFFD.
std::string ToUtf8Lenient(std::u16string_view text);

// Lossless convenience for ASCII-only literals and diagnostics (no validation needed).
std::u16string AsciiToUtf16(std::string_view ascii);

} // namespace automation
