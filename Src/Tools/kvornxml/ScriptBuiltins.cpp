/*
 * Runs the script language's built-in functions: CallBuiltin selects one by its id, converts the
 * argument values it needs and returns a fresh Variant. Texts and counts pass through small
 * helpers that reject objects and negative numbers, so a bad argument ends in RaiseHost with the
 * function's name in the message. Positions are 1-based in the script and turned into 0-based
 * offsets here. The number of arguments is not checked, so a caller must keep to the minimum and
 * maximum that the compiler's kBuiltins table sets.
 */
#include "ScriptBuiltins.h"

#include "ScriptValues.h"

#include "automation/Component.h"
#include "automation/Error.h"
#include "automation/Text.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace kvornxml {
namespace {

using automation::Variant;
using automation::VarType;

std::u16string name(Builtin id) {
  return automation::AsciiToUtf16(BuiltinName(id));
}

// `what` completes the sentence after the function's name, as in "Invalid procedure call or
// argument: Left needs a length of 0 or more". It does not return, so callers may treat the tested
// value as valid on the next line.
[[noreturn]] void invalidArgument(Builtin id, const char* what) {
  RaiseHost(automation::kErrInvalidArgument, u"Invalid procedure call or argument: " + name(id) +
                                                 u" " + automation::AsciiToUtf16(what));
}

// Deref comes first so that a reference to a variable holding an object is refused like the object
// itself, before ToString is tried.
std::u16string text(Builtin id, const Variant& v) {
  if (v.Deref().IsObject())
    RaiseHost(automation::kErrTypeMismatch,
              u"Type mismatch: " + name(id) + u" needs a text, not an object");
  return v.ToString();
}

// Callers cast the result to size_t, where a negative number would turn into a huge length; hence
// the check here.
int64_t count(Builtin id, const Variant& v, const char* what) {
  int32_t n = v.ToLong();
  if (n < 0)
    invalidArgument(id, what);
  return n;
}

// Case mapping by Unicode (through the C.UTF-8 character classes when the system has them,
// ASCII only otherwise); characters outside the Basic Multilingual Plane stay as they are.
std::u16string mapCase(std::u16string s, bool upper) {
  // Created on the first call and kept for the life of the process. It is null when the system
  // lacks the locale, which selects the ASCII branches below.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  for (char16_t& c : s) {
    // A surrogate is only half of a character, so it has no case mapping of its own.
    if (c >= 0xD800 && c <= 0xDFFF)
      continue;
    if (utf8) {
      wint_t m = upper ? towupper_l(c, utf8) : towlower_l(c, utf8);
      // A mapping that does not fit one UTF-16 unit is dropped and the old character kept, so the
      // text keeps its length.
      if (m <= 0xFFFF && !(m >= 0xD800 && m <= 0xDFFF))
        c = static_cast<char16_t>(m);
    } else if (upper && c >= u'a' && c <= u'z') {
      c = static_cast<char16_t>(c - u'a' + u'A');
    } else if (!upper && c >= u'A' && c <= u'Z') {
      c = static_cast<char16_t>(c - u'A' + u'a');
    }
  }
  return s;
}

std::u16string hexText(uint32_t v) {
  static const char16_t digits[] = u"0123456789ABCDEF";
  std::u16string out;
  // The test stands at the end so that 0 still yields "0". For 26 the loop puts down "A" (26 & 15
  // = 10), then "1" in front of it, giving "1A".
  do {
    out.insert(out.begin(), digits[v & 15]);
    v >>= 4;
  } while (v);
  return out;
}

Variant position(size_t p) {
  return Variant(static_cast<int32_t>(p));
}

} // namespace

Variant CallBuiltin(Builtin id, const Variant* a, int32_t n,
                    const std::vector<std::u16string>& args) {
  // Tests the first `upTo` arguments only. The callers pass 1, so a Null text makes the result
  // Null, while a Null in a later argument is left to that argument's own conversion.
  auto nullIn = [&](int upTo) {
    for (int i = 0; i < upTo && i < n; ++i)
      if (a[i].Deref().IsNull())
        return true;
    return false;
  };
  switch (id) {
  case Builtin::Len:
    if (nullIn(1))
      return Variant::Null();
    return position(text(id, a[0]).size());
  case Builtin::Left:
  case Builtin::Right: {
    if (nullIn(1))
      return Variant::Null();
    std::u16string s = text(id, a[0]);
    size_t k = static_cast<size_t>(count(id, a[1], "needs a length of 0 or more"));
    // Asking for more than there is gives the whole text, which also keeps size() - k from
    // wrapping below zero. Right("abcd", 2) takes substr(2), "cd".
    if (k >= s.size())
      return Variant(std::move(s));
    return Variant(id == Builtin::Left ? s.substr(0, k) : s.substr(s.size() - k));
  }
  case Builtin::Mid: {
    if (nullIn(1))
      return Variant::Null();
    std::u16string s = text(id, a[0]);
    int32_t start = a[1].ToLong();
    if (start < 1)
      invalidArgument(id, "needs a start position of 1 or more");
    size_t from = static_cast<size_t>(start - 1);
    // Returning here keeps substr within its range; the length argument is not looked at in this
    // case. Mid("abcdef", 3, 2) has from = 2 and gives "cd".
    if (from >= s.size())
      return Variant(u"");
    size_t k = n > 2 ? static_cast<size_t>(count(id, a[2], "needs a length of 0 or more"))
                     : std::u16string::npos;
    return Variant(s.substr(from, k));
  }
  case Builtin::InStr: {
    int32_t start = 1;
    const Variant* s1 = &a[0];
    const Variant* s2 = &a[1];
    // With three arguments the start position comes first and moves both texts one place along.
    if (n == 3) {
      if (a[0].Deref().IsNull())
        RaiseHost(automation::kErrInvalidUseOfNull, u"Invalid use of Null: InStr start");
      start = a[0].ToLong();
      if (start < 1)
        invalidArgument(id, "needs a start position of 1 or more");
      s1 = &a[1];
      s2 = &a[2];
    }
    if (s1->Deref().IsNull() || s2->Deref().IsNull())
      return Variant::Null();
    std::u16string hay = text(id, *s1), needle = text(id, *s2);
    size_t from = static_cast<size_t>(start - 1);
    // The order of these tests matters: a start past the end gives 0 even for an empty needle,
    // while an empty needle elsewhere is found at the start position itself.
    if (from > hay.size())
      return position(0);
    if (needle.empty())
      return position(from + 1);
    // The result counts from the beginning of the text, not from `start`: InStr(4, "abcabc", "c")
    // searches from offset 3, hits offset 5 and gives 6.
    size_t p = hay.find(needle, from);
    return position(p == std::u16string::npos ? 0 : p + 1);
  }
  case Builtin::Replace: {
    if (nullIn(1))
      return Variant::Null();
    std::u16string s = text(id, a[0]), find = text(id, a[1]), with = text(id, a[2]);
    int32_t start = n > 3 ? a[3].ToLong() : 1;
    if (start < 1)
      invalidArgument(id, "needs a start position of 1 or more");
    int32_t limit = n > 4 ? a[4].ToLong() : -1;
    if (limit < -1)
      invalidArgument(id, "needs a count of -1 (all) or more");
    // As the automation run time does: the result starts at `start`.
    s = static_cast<size_t>(start - 1) < s.size() ? s.substr(start - 1) : std::u16string();
    // An empty `find` would match at `pos` without moving it, and the loop below would not end.
    if (find.empty() || limit == 0)
      return Variant(std::move(s));
    std::u16string out;
    size_t pos = 0;
    int32_t done = 0;
    for (;;) {
      // The search runs over `s` while the result grows in `out`, so replaced text is not searched
      // again. With "aXbXc", "X" to "-" and a limit of 1, the first hit gives "a-", the second
      // stops the loop, and the tail "bXc" makes "a-bXc".
      size_t hit = s.find(find, pos);
      if (hit == std::u16string::npos || (limit >= 0 && done == limit))
        break;
      out.append(s, pos, hit - pos);
      out += with;
      pos = hit + find.size();
      ++done;
    }
    out.append(s, pos, std::u16string::npos);
    return Variant(std::move(out));
  }
  case Builtin::UCase:
  case Builtin::LCase:
    if (nullIn(1))
      return Variant::Null();
    return Variant(mapCase(text(id, a[0]), id == Builtin::UCase));
  case Builtin::Trim: {
    if (nullIn(1))
      return Variant::Null();
    std::u16string s = text(id, a[0]);
    // Only the space character is trimmed; tabs and line ends stay.
    size_t b = s.find_first_not_of(u' ');
    if (b == std::u16string::npos)
      return Variant(u"");
    size_t e = s.find_last_not_of(u' ');
    return Variant(s.substr(b, e - b + 1));
  }
  case Builtin::CStr:
    return Variant(text(id, a[0]));
  case Builtin::CInt:
    return Variant(a[0].ToInteger());
  case Builtin::CLng:
    return Variant(a[0].ToLong());
  case Builtin::CDbl:
    return Variant(a[0].ToDouble());
  case Builtin::CDate:
    return Variant(a[0].ToDate());
  case Builtin::CBool:
    return Variant(a[0].ToBoolean());
  case Builtin::Hex: {
    const Variant& v = a[0].Deref();
    if (v.IsNull())
      return Variant::Null();
    // These types are shown in 16 bits and the others in 32, so -1 gives "FFFF" as an Integer and
    // "FFFFFFFF" as a Long.
    if (v.Type() == VarType::Integer || v.Type() == VarType::Boolean || v.IsEmpty())
      return Variant(hexText(static_cast<uint16_t>(v.ToInteger())));
    return Variant(hexText(static_cast<uint32_t>(v.ToLong())));
  }
  case Builtin::ChrW: {
    int32_t c = a[0].ToLong();
    // Negative codes are the signed 16-bit reading of the upper half: -1 becomes 65535.
    if (c >= -32768 && c < 0)
      c += 65536;
    if (c < 0 || c > 0xFFFF)
      invalidArgument(id, "needs a character code from -32768 to 65535");
    return Variant(std::u16string(1, static_cast<char16_t>(c)));
  }
  case Builtin::AscW: {
    std::u16string s = text(id, a[0]);
    if (s.empty())
      invalidArgument(id, "needs a text of at least one character");
    // Codes up to 32767 come back as a 16-bit value and larger ones as a 32-bit value, so the
    // result is not negative. Only the first UTF-16 unit counts.
    if (s[0] <= 0x7FFF)
      return Variant(static_cast<int16_t>(s[0]));
    return Variant(static_cast<int32_t>(s[0]));
  }
  case Builtin::IsObject:
    return Variant(a[0].Deref().IsObject());
  case Builtin::IsEmpty:
    return Variant(a[0].Deref().IsEmpty());
  case Builtin::IsNull:
    return Variant(a[0].Deref().IsNull());
  case Builtin::TypeName:
    return Variant(automation::TypeName(a[0]));
  case Builtin::Arg: {
    int32_t i = a[0].ToLong();
    // Indexes start at 0: with two arguments, 0 and 1 are valid.
    if (i < 0 || static_cast<size_t>(i) >= args.size())
      RaiseHost(automation::kErrSubscriptOutOfRange,
                u"Subscript out of range: Arg(" + automation::AsciiToUtf16(std::to_string(i)) +
                    u"), the script has " + automation::AsciiToUtf16(std::to_string(args.size())) +
                    u" argument" + (args.size() == 1 ? u"" : u"s"));
    return Variant(args[static_cast<size_t>(i)]);
  }
  case Builtin::ArgCount:
    return Variant(static_cast<int32_t>(args.size()));
  case Builtin::CreateObject: {
    std::u16string progId = text(id, a[0]);
    return Variant(automation::CreateObject(progId));
  }
  }
  // Reached only by an id without a case. The switch has no default label, which lets a compiler
  // warn when an enumerator is not handled.
  RaiseHost(automation::kErrInvalidArgument, u"unknown built-in");
}

} // namespace kvornxml
