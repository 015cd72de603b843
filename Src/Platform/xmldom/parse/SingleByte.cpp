// Single-byte tables. ISO-8859-1 and US-ASCII are built without iconv: they are the encodings
// expat knows itself, under those names only, and their tables are the identity.
#include "xmldom/parse/SingleByte.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <string>

namespace xmldom {

namespace {

// Only a is folded to upper case, so b must be given in capitals: "us-ascii" matches "US-ASCII".
bool sameName(std::string_view a, const char* b) noexcept {
  size_t i = 0;
  for (; b[i]; ++i) {
    if (i == a.size())
      return false;
    char c = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    if (c != b[i])
      return false;
  }
  // A name that merely begins with b, such as "US-ASCII2", fails here.
  return i == a.size();
}

} // namespace

// The table is complete only on Found: Unknown leaves it untouched, and MultiByte stops part way
// through.
ByteTableResult singleByteTable(std::string_view name, ByteTable& table) {
  if (sameName(name, "ISO-8859-1") || sameName(name, "US-ASCII")) {
    // For US-ASCII byte 0x7F maps to 127 and 0x80 to -1.
    const int32_t top = sameName(name, "US-ASCII") ? 0x80 : 0x100;
    for (int32_t b = 0; b < 256; ++b)
      table[static_cast<size_t>(b)] = b < top ? b : -1;
    return ByteTableResult::Found;
  }
  // iconv_open needs a terminated string, which a view does not promise.
  const std::string z(name);
  iconv_t cd =
      iconv_open(std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE", z.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1))
    return ByteTableResult::Unknown;
  bool singleByte = true;
  for (int b = 0; b < 256 && singleByte; ++b) {
    char in = static_cast<char>(b);
    char32_t out = 0;
    char* inp = &in;
    size_t inLeft = 1;
    auto* outp = reinterpret_cast<char*>(&out);
    size_t outLeft = sizeof out;
    // Resets the conversion state, so that each byte is judged on its own and not as a
    // continuation of the one before.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    if (r == static_cast<size_t>(-1)) {
      if (errno == EINVAL)
        singleByte = false; // the byte starts a longer sequence
      table[static_cast<size_t>(b)] = -1;
    } else if (outLeft != 0 || out > 0xFFFF) {
      // No character came out, or one too large for a single UTF-16 unit.
      table[static_cast<size_t>(b)] = -1;
    } else {
      table[static_cast<size_t>(b)] = static_cast<int32_t>(out);
    }
  }
  iconv_close(cd);
  return singleByte ? ByteTableResult::Found : ByteTableResult::MultiByte;
}

} // namespace xmldom
