// Text coercions and UTF-8 decoding on arbitrary input: only the documented errors may come
// out, and whatever is accepted must survive a round trip.
#include "automation/Coercion.h"
#include "automation/Error.h"
#include "automation/Text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace automation;

void check(bool ok) {
  if (!ok)
    std::abort();
}

template <class F> bool coerces(F&& f) {
  try {
    f();
    return true;
  } catch (const Error& e) {
    check(e.Number() == kErrOverflow || e.Number() == kErrTypeMismatch);
    return false;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    check(ToUtf8(FromUtf8(bytes)) == bytes);
  } catch (const Error& e) {
    check(e.Number() == kErrNoUnicodeTranslation);
  }

  std::u16string text(size / 2, u'\0');
  if (!text.empty())
    std::memcpy(text.data(), data, text.size() * 2);
  coerces([&] { (void)TextToInteger(text); });
  coerces([&] { (void)TextToLong(text); });
  double d = 0;
  if (coerces([&] { d = TextToDouble(text); }))
    check(TextToDouble(DoubleToText(d)) == d);
  Date date;
  if (coerces([&] { date = TextToDate(text); }))
    check(date.InRange());
  return 0;
}
