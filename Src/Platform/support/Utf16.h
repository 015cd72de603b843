// UTF-8 <-> UTF-16 without checks, for text already known to be well-formed (internal to the
// library). The checked conversions at the edges of the process, which refuse ill-formed text,
// are automation::ToUtf8 and automation::FromUtf8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace support {

// Decodes s, well-formed UTF-8, appending its UTF-16 to out.
void appendUtf8AsUtf16(std::u16string& out, const char* s, size_t n);
// Decodes s, well-formed UTF-8, writing its UTF-16 at out, which has room for all of it.
void writeUtf8AsUtf16(char16_t* out, const char* s, size_t n) noexcept;
// Encodes s as UTF-8 into out (replacing what it held); false on an unpaired surrogate.
bool utf16ToUtf8(std::u16string_view s, std::string& out);
// Appends the UTF-8 form of one code point (at most U+10FFFF, not a surrogate).
void appendCodePointAsUtf8(std::string& out, char32_t c);

} // namespace support
