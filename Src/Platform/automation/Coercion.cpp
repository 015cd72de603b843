// Text to numbers and dates.
//
// A number is validated against the grammar first and reduced to an exact decimal: a digit
// string without leading or trailing zeros and a power of ten. Integers are rounded half to
// even on that exact decimal (never through a binary double) and range-checked afterwards;
// doubles are converted once, correctly rounded, by a locale-independent routine. The
// separators and the currency symbol come from the C library's current locale at every call,
// because the process may switch locale between calls.
#include "automation/Coercion.h"

#include "automation/Error.h"
#include "automation/Text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <langinfo.h>
#include <limits>
#include <locale.h>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace automation {

namespace {

// ---------------------------------------------------------------------------------------------
// Locale snapshot

// Locale strings are bytes in the locale's own encoding: UTF-8 in the usual locales, else
// whatever the multibyte conversion of LC_CTYPE makes of them, else Latin-1.
std::u16string localeText(const char* bytes) {
  if (!bytes || !*bytes)
    return {};
  std::string_view view(bytes);
  // A byte string that is not valid UTF-8 makes FromUtf8 throw; the empty handler turns that into
  // a fall-through to the multibyte conversion below.
  try {
    return FromUtf8(view);
  } catch (const Error&) {
  }
  std::u16string out;
  std::mbstate_t state{};
  const char* p = bytes;
  const char* end = bytes + view.size();
  while (p < end) {
    wchar_t wc = 0;
    size_t n = std::mbrtowc(&wc, p, static_cast<size_t>(end - p), &state);
    // An invalid sequence, a truncated one or a null stops the conversion. The partial result is
    // thrown away and the whole string is read again byte by byte, so one text is not a mix of two
    // decodings.
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
      out.clear();
      for (char c : view)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
      return out;
    }
    auto c = static_cast<char32_t>(wc);
    // Code points above the 16-bit range become a surrogate pair: 0x1F4B0 leaves 0xF4B0 after the
    // subtraction, which gives 0xD83D and 0xDCB0.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    p += n;
  }
  return out;
}

// Order of the parts in an all-numeric date. Dates with a month name and dates that start with a
// year of three or four digits do not depend on it.
enum class DateOrder { MDY, DMY, YMD };

struct NumberLocale {
  std::u16string dp;  // decimal point, never empty
  std::u16string grp; // grouping separator, empty when none is accepted
  std::u16string cur; // currency symbol, never empty
};

// localeconv() fills one static structure of the C library; the lock keeps two threads of this
// process from reading it while the other rewrites it.
std::mutex gLocaleconvMutex;

NumberLocale currentNumberLocale() {
  std::string dp, grp, cur;
  {
    // The strings are copied while the lock is held, because the pointers in lconv lead to storage
    // that a later localeconv call may overwrite. Decoding works on the copies and needs no lock.
    std::lock_guard<std::mutex> lock(gLocaleconvMutex);
    const lconv* lc = std::localeconv();
    dp = lc->decimal_point ? lc->decimal_point : "";
    grp = lc->thousands_sep ? lc->thousands_sep : "";
    cur = lc->currency_symbol ? lc->currency_symbol : "";
  }
  NumberLocale loc;
  loc.dp = localeText(dp.c_str());
  // An empty decimal point would never match in startsWith, so no fraction could be read; hence
  // the fallback.
  if (loc.dp.empty())
    loc.dp.push_back(u'.');
  loc.grp = localeText(grp.c_str());
  // The comma is the default grouping separator unless it is already the decimal point. In a
  // decimal-comma locale that names no separator, grp stays empty and "1,234" reads as 1.234, not
  // 1234.
  if (loc.grp.empty() && loc.dp != u",")
    loc.grp.push_back(u',');
  loc.cur = localeText(cur.c_str());
  if (loc.cur.empty())
    loc.cur.push_back(u'$');
  return loc;
}

// Finds the order from the C library's date format: composite conversions are expanded first, then
// the positions of the first day, month and year conversions are compared. "%d/%m/%Y" has the day
// at 0 and the month at 3, which gives DMY. A format that lacks one of the three counts as MDY.
DateOrder currentDateOrder() {
  std::string fmt = nl_langinfo(D_FMT);
  std::string expanded;
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%' || i + 1 >= fmt.size()) {
      expanded.push_back(fmt[i]);
      continue;
    }
    size_t j = i + 1;
    // The E and O modifiers only select alternative forms, so they are dropped: "%Ey" is recorded
    // as "%y".
    while (j < fmt.size() && (fmt[j] == 'E' || fmt[j] == 'O'))
      ++j;
    if (j >= fmt.size())
      break;
    if (fmt[j] == 'D')
      expanded += "%m/%d/%y";
    else if (fmt[j] == 'F')
      expanded += "%Y-%m-%d";
    else {
      expanded.push_back('%');
      expanded.push_back(fmt[j]);
    }
    // Leaves i on the conversion letter; the loop's own increment then steps past it.
    i = j;
  }
  size_t dayAt = std::string::npos, monthAt = std::string::npos, yearAt = std::string::npos;
  for (size_t i = 0; i + 1 < expanded.size(); ++i) {
    if (expanded[i] != '%')
      continue;
    const char c = expanded[i + 1];
    const size_t at = i;
    if ((c == 'd' || c == 'e') && dayAt == std::string::npos)
      dayAt = at;
    else if ((c == 'm' || c == 'b' || c == 'B' || c == 'h') && monthAt == std::string::npos)
      monthAt = at;
    else if ((c == 'y' || c == 'Y' || c == 'C') && yearAt == std::string::npos)
      yearAt = at;
    ++i; // skip the conversion letter ("%%" included)
  }
  if (dayAt == std::string::npos || monthAt == std::string::npos || yearAt == std::string::npos)
    return DateOrder::MDY;
  if (yearAt < monthAt && monthAt < dayAt)
    return DateOrder::YMD;
  // Reached also by a format with the year first and the day before the month; only the relative
  // order of day and month counts here.
  if (dayAt < monthAt)
    return DateOrder::DMY;
  return DateOrder::MDY;
}

// ---------------------------------------------------------------------------------------------
// Characters

bool isBlank(char16_t c) {
  // The space and the controls from tab to carriage return. A no-break space is not a blank.
  return c == u' ' || (c >= 0x09 && c <= 0x0D);
}
bool isDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}
bool isSign(char16_t c) {
  return c == u'+' || c == u'-';
}
// Folds ASCII letters only, so keywords, hex digits and exponents match the same way in every
// locale.
char16_t lower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

std::u16string_view trimBlanks(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b]))
    ++b;
  while (e > b && isBlank(s[e - 1]))
    --e;
  return s.substr(b, e - b);
}

bool startsWith(std::u16string_view s, size_t at, std::u16string_view what) {
  // The caller must keep `at` within s, or the unsigned subtraction wraps. An empty `what` counts
  // as no match, so an absent separator is not mistaken for one that was found.
  return !what.empty() && s.size() - at >= what.size() && s.substr(at, what.size()) == what;
}

// ---------------------------------------------------------------------------------------------
// Numbers

// An exact decimal: value = digits * 10^exp10, digits without leading or trailing zeros
// (empty for zero). Exponents saturate far beyond any representable magnitude.
struct Decimal {
  // May be set for zero too; the conversions test for empty digits first and return a plain 0.
  bool negative = false;
  std::string digits;
  int64_t exp10 = 0;
};

// Either bits or dec holds the value, as radix tells; callers must test radix before they read one
// of them.
struct ParsedNumber {
  bool radix = false;
  uint32_t bits = 0; // radix value, a 32-bit pattern
  Decimal dec;
};

// With this cap, exp * 10 plus a digit stays near 4e10, and adding digit counts to the exponent
// later cannot overflow 64 bits.
constexpr int64_t kExpCap = 4'000'000'000LL;

// Reads `mag` at pos. Returns false when no well-formed magnitude starts there.
bool parseMagnitude(std::u16string_view s, size_t& pos, const NumberLocale& loc, bool grouping,
                    Decimal& out) {
  // Integer and fraction digits go into one string, and fracDigits remembers how many lie after
  // the point. pos moves only on success, and the sign is left to the caller.
  std::string digits;
  int64_t fracDigits = 0;
  size_t p = pos;
  bool intDigits = false;
  while (p < s.size() && isDigit(s[p])) {
    digits.push_back(static_cast<char>(s[p++]));
    intDigits = true;
    // A separator is skipped only between two digits. The size of the groups is not checked, so
    // "1,2,34" gives 1234, while the comma in "1," stays unread and the caller refuses the text
    // because pos is not at its end.
    if (grouping && !loc.grp.empty() && startsWith(s, p, loc.grp) &&
        p + loc.grp.size() < s.size() && isDigit(s[p + loc.grp.size()]))
      p += loc.grp.size();
  }
  bool fraction = false;
  if (startsWith(s, p, loc.dp)) {
    size_t q = p + loc.dp.size();
    while (q < s.size() && isDigit(s[q])) {
      digits.push_back(static_cast<char>(s[q++]));
      ++fracDigits;
      fraction = true;
    }
    // Digits are needed on at least one side of the point: ".5" and "5." pass, "." alone does not.
    if (!intDigits && !fraction)
      return false;
    p = q;
  }
  if (!intDigits && !fraction)
    return false;
  int64_t exp = 0;
  if (p < s.size() && lower(s[p]) == u'e') {
    size_t q = p + 1;
    bool negExp = false;
    if (q < s.size() && isSign(s[q]))
      negExp = s[q++] == u'-';
    if (q >= s.size() || !isDigit(s[q]))
      return false; // an incomplete exponent
    while (q < s.size() && isDigit(s[q])) {
      // Saturates instead of overflowing, however many exponent digits are given.
      exp = std::min<int64_t>(exp * 10 + (s[q++] - u'0'), kExpCap);
    }
    if (negExp)
      exp = -exp;
    p = q;
  }
  // Normalise: drop leading and trailing zeros.
  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    out.digits.clear();
    out.exp10 = 0;
  } else {
    size_t last = digits.find_last_not_of('0');
    // Moves the power of ten for the fraction digits and the dropped trailing zeros. "1200.50"
    // collects "120050" with two fraction digits and one trailing zero, so it becomes "12005" with
    // exponent 0 - 2 + 1 = -1.
    out.exp10 = exp - fracDigits + static_cast<int64_t>(digits.size() - 1 - last);
    out.digits = digits.substr(first, last - first + 1);
  }
  pos = p;
  return true;
}

// `source` is the text passed on to the error, separate from the trimmed piece being parsed.
[[noreturn]] void mismatch(std::u16string_view source) {
  RaiseTypeMismatch(source);
}

// Validates the whole text against the number grammar; raises 13 for anything else.
ParsedNumber parseNumber(std::u16string_view text, std::u16string_view source) {
  const std::u16string_view s = trimBlanks(text);
  if (s.empty())
    mismatch(source);
  const NumberLocale loc = currentNumberLocale();
  ParsedNumber r;
  // Three forms are told apart by the first character: a radix number after an ampersand, a
  // negative amount in parentheses, and otherwise a decimal with an optional sign and currency
  // symbol. Each must use up the whole trimmed text.
  if (s[0] == u'&') {
    // The ampersand and the radix letter need at least one digit after them.
    if (s.size() < 3)
      mismatch(source);
    const char16_t kind = lower(s[1]);
    const unsigned base = kind == u'h' ? 16 : kind == u'o' ? 8 : 0;
    if (base == 0)
      mismatch(source);
    bool overflow = false;
    uint64_t v = 0;
    for (size_t i = 2; i < s.size(); ++i) {
      const char16_t c = lower(s[i]);
      unsigned d;
      if (isDigit(c))
        d = static_cast<unsigned>(c - u'0');
      else if (base == 16 && c >= u'a' && c <= u'f')
        d = static_cast<unsigned>(c - u'a' + 10);
      else
        mismatch(source);
      if (d >= base)
        mismatch(source);
      v = v * base + d;
      // v is at most 0xFFFFFFFF before each multiplication, so 64 bits hold every intermediate
      // value. Because the scan goes on after an overflow, "&HFFFFFFFFFG" raises the type mismatch
      // and not the overflow.
      if (v > 0xFFFFFFFFull) {
        overflow = true; // keep validating the rest: bad digits are still 13
        v = 0;
      }
    }
    if (overflow)
      RaiseOverflow(source);
    r.radix = true;
    r.bits = static_cast<uint32_t>(v);
    return r;
  }
  size_t pos = 0;
  if (s[0] == u'(') {
    if (s.back() != u')')
      mismatch(source);
    // The text has at least two characters here, since a lone opening parenthesis fails the test
    // of the last character; the subtraction cannot wrap.
    const std::u16string_view in = s.substr(1, s.size() - 2);
    bool haveCur = false;
    // The currency symbol may stand before or after the magnitude but not on both sides. There is
    // no step for a sign or for blanks within the parentheses.
    if (startsWith(in, pos, loc.cur)) {
      pos += loc.cur.size();
      haveCur = true;
    }
    if (!parseMagnitude(in, pos, loc, true, r.dec))
      mismatch(source);
    if (!haveCur && startsWith(in, pos, loc.cur))
      pos += loc.cur.size();
    if (pos != in.size())
      mismatch(source);
    r.dec.negative = true;
    return r;
  }
  bool haveSign = false, haveCur = false, negative = false;
  // Takes a sign and a currency symbol in either order. The flags live outside the lambda and are
  // shared by the calls before and after the magnitude, so each may occur once in the whole text:
  // "-$5", "$-5" and "5-" are fine with a dollar symbol, while "-5-" leaves its second sign unread
  // and is refused.
  auto decorations = [&](size_t& p) {
    for (int k = 0; k < 2; ++k) {
      if (!haveSign && p < s.size() && isSign(s[p])) {
        negative = s[p] == u'-';
        haveSign = true;
        ++p;
      } else if (!haveCur && startsWith(s, p, loc.cur)) {
        haveCur = true;
        p += loc.cur.size();
      } else {
        break;
      }
    }
  };
  decorations(pos);
  if (!parseMagnitude(s, pos, loc, true, r.dec))
    mismatch(source);
  decorations(pos);
  if (pos != s.size())
    mismatch(source);
  r.dec.negative = negative;
  return r;
}

// Rounds the exact decimal half to even; raises 6 outside [lo, hi].
int64_t roundToInteger(const Decimal& d, int64_t lo, int64_t hi, std::u16string_view source) {
  if (d.digits.empty())
    return 0;
  // Number of digits before the decimal point: "12005" with exponent -1 gives 5 - 1 = 4. It can
  // exceed the digit count, as for 1200 stored as "12" with exponent 2, and it is negative for
  // 0.005.
  const int64_t intDigits = static_cast<int64_t>(d.digits.size()) + d.exp10;
  // Fifteen digits fit easily in 64 bits and lie far beyond the 16-bit and 32-bit bounds that the
  // callers pass. The test also keeps a huge exponent from driving the loop below.
  if (intDigits > 15)
    RaiseOverflow(source);
  int64_t whole = 0;
  for (int64_t i = 0; i < intDigits; ++i) {
    const int digit =
        i < static_cast<int64_t>(d.digits.size()) ? d.digits[static_cast<size_t>(i)] - '0' : 0;
    whole = whole * 10 + digit;
  }
  // The fraction starts at digit index intDigits (negative: leading zeros of the fraction).
  if (intDigits >= 0 && intDigits < static_cast<int64_t>(d.digits.size())) {
    // Stored digits have no trailing zeros, so any digit after `first` means more than a half. 2.5
    // stays 2, 3.5 becomes 4 and 2.51 becomes 3. With a negative intDigits the value is below 0.1
    // and the block is skipped, leaving 0.
    const int first = d.digits[static_cast<size_t>(intDigits)] - '0';
    const bool more = intDigits + 1 < static_cast<int64_t>(d.digits.size());
    if (first > 5 || (first == 5 && more) || (first == 5 && !more && (whole & 1)))
      ++whole;
  }
  const int64_t v = d.negative ? -whole : whole;
  // Checked after rounding and with the sign applied: for a 16-bit target 32767.5 rounds to 32768
  // and overflows, while -32768.5 rounds to the even -32768 and passes.
  if (v < lo || v > hi)
    RaiseOverflow(source);
  return v;
}

locale_t cLocale() {
  // Made once, on first use, and kept for the life of the process, so strtod_l does not depend on
  // the current locale.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// Correctly rounded conversion of the exact decimal; raises 6 beyond the largest double.
double decimalToDouble(const Decimal& d, std::u16string_view source) {
  if (d.digits.empty())
    return 0.0;
  // Builds text such as "-12005e-1". It has no decimal point, so the single strtod_l call does all
  // the rounding.
  std::string canon;
  canon.reserve(d.digits.size() + 24);
  if (d.negative)
    canon.push_back('-');
  canon += d.digits;
  canon.push_back('e');
  canon += std::to_string(d.exp10);
  const double v = strtod_l(canon.c_str(), nullptr, cLocale());
  if (std::isinf(v))
    RaiseOverflow(source);
  // A tiny negative value such as -1e-400 underflows to negative zero, which this turns into plain
  // zero.
  return v == 0.0 ? 0.0 : v; // never a negative zero
}

// ---------------------------------------------------------------------------------------------
// Clock

std::mutex gYearMutex;
// Guarded by gYearMutex. When empty, the system clock supplies the year.
YearSource gYearSource;

int currentYear() {
  {
    std::lock_guard<std::mutex> lock(gYearMutex);
    // The source runs while the mutex is held, so it must not call SetYearSourceForTesting, which
    // takes the same non-recursive mutex.
    if (gYearSource)
      return gYearSource();
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// ---------------------------------------------------------------------------------------------
// Dates
//
// Text that is a plain number is a serial value. Anything else is cut into tokens (digit runs,
// letter runs, separators, blank runs) and read as a date part, a time part, or both; the
// time part is always last.

struct Token {
  // Num, Word and Blank tokens cover a whole run; a Sym is a single character, so two hyphens in a
  // row are two tokens. The text is a view into the parsed string, which must outlive the tokens.
  enum Kind { Num, Word, Sym, Blank } kind;
  std::u16string_view text;
};

// Fails on the first character that fits no token kind, and may then leave earlier tokens in out.
// "3/4/2020 5 pm" gives nine tokens: five for the date, a blank, the hour, a blank and the word.
bool tokenize(std::u16string_view s, std::vector<Token>& out) {
  size_t i = 0;
  while (i < s.size()) {
    const char16_t c = s[i];
    size_t j = i + 1;
    Token::Kind kind;
    if (isDigit(c)) {
      kind = Token::Num;
      while (j < s.size() && isDigit(s[j]))
        ++j;
    } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
      kind = Token::Word;
      while (j < s.size() && ((s[j] >= u'a' && s[j] <= u'z') || (s[j] >= u'A' && s[j] <= u'Z')))
        ++j;
    } else if (isBlank(c)) {
      kind = Token::Blank;
      while (j < s.size() && isBlank(s[j]))
        ++j;
    } else if (c == u'/' || c == u'-' || c == u'.' || c == u':' || c == u',') {
      kind = Token::Sym;
    } else {
      return false;
    }
    out.push_back(Token{kind, s.substr(i, j - i)});
    i = j;
  }
  return true;
}

bool isSym(const Token& t, char16_t c) {
  return t.kind == Token::Sym && t.text[0] == c;
}

// Compares without regard to ASCII case; lowerWord must already be in lower case.
bool wordIs(const Token& t, std::u16string_view lowerWord) {
  if (t.kind != Token::Word || t.text.size() != lowerWord.size())
    return false;
  for (size_t i = 0; i < t.text.size(); ++i)
    if (lower(t.text[i]) != lowerWord[i])
      return false;
  return true;
}

// A digit field of 1..maxDigits digits.
bool numField(const Token& t, size_t maxDigits, int& value) {
  // The limit applies to digits as written, leading zeros included. Callers pass at most 4, so the
  // sum cannot overflow an int.
  if (t.kind != Token::Num || t.text.size() > maxDigits)
    return false;
  value = 0;
  for (char16_t c : t.text)
    value = value * 10 + (c - u'0');
  return true;
}

int monthOfWord(const Token& t) {
  static constexpr std::array<std::u16string_view, 12> kFull = {
      u"january", u"february", u"march",     u"april",   u"may",      u"june",
      u"july",    u"august",   u"september", u"october", u"november", u"december"};
  // A month matches by its full name or its first three letters and nothing between, so "sept" is
  // refused. May is left out of the second test because its full name is already three letters
  // long.
  for (size_t m = 0; m < kFull.size(); ++m)
    if (wordIs(t, kFull[m]) || (m != 4 && wordIs(t, kFull[m].substr(0, 3))))
      return static_cast<int>(m) + 1;
  return 0;
}

// Years written with one or two digits are windowed at 2029.
int windowYear(const Token& t, int value) {
  // The number of digits written decides, not the value: "29" becomes 2029 and "30" becomes 1930,
  // but "0029" stays the year 29.
  if (t.text.size() > 2)
    return value;
  return value < 30 ? 2000 + value : 1900 + value;
}

// Calendar fields as read from the text. The date parsers do not check that such a month or day
// exists; parseDateTime hands the fields to Date::FromCalendar.
struct YMD {
  int y = 0, m = 0, d = 0;
};

bool parseNumericDate(const Token* t, size_t n, YMD& out) {
  // Three tokens are two numbers and a separator; five are three numbers and two separators, which
  // must be the same character.
  if (n != 3 && n != 5)
    return false;
  const char16_t sep = t[1].kind == Token::Sym ? t[1].text[0] : 0;
  if (sep != u'/' && sep != u'-' && sep != u'.')
    return false;
  if (n == 5 && !isSym(t[3], sep))
    return false;
  for (size_t i = 0; i < n; i += 2)
    if (t[i].kind != Token::Num)
      return false;
  const DateOrder order = currentDateOrder();
  int a = 0, b = 0, c = 0;
  if (n == 3) {
    // Month and day in the locale's relative order, in the current year.
    const bool dayFirst = order == DateOrder::DMY;
    // Without a year, only DMY puts the day first; YMD shares the month-first reading with MDY.
    if (!numField(t[0], 2, a) || !numField(t[2], 2, b))
      return false;
    out.y = currentYear();
    out.m = dayFirst ? b : a;
    out.d = dayFirst ? a : b;
    return true;
  }
  // A first field of three or more digits can only be a year, so the rest is read as month and day
  // whatever the locale's order.
  if (t[0].text.size() >= 3) {
    if (!numField(t[0], 4, a) || !numField(t[2], 2, b) || !numField(t[4], 2, c))
      return false;
    out = YMD{a, b, c};
    return true;
  }
  // The same text changes meaning with the locale: "3/4/25" is 4 March 2025 under MDY and 3 April
  // 2025 under DMY.
  switch (order) {
  case DateOrder::MDY:
    if (!numField(t[0], 2, a) || !numField(t[2], 2, b) || !numField(t[4], 4, c))
      return false;
    out = YMD{windowYear(t[4], c), a, b};
    return true;
  case DateOrder::DMY:
    if (!numField(t[0], 2, a) || !numField(t[2], 2, b) || !numField(t[4], 4, c))
      return false;
    out = YMD{windowYear(t[4], c), b, a};
    return true;
  case DateOrder::YMD:
    if (!numField(t[0], 4, a) || !numField(t[2], 2, b) || !numField(t[4], 2, c))
      return false;
    out = YMD{windowYear(t[0], a), b, c};
    return true;
  }
  return false;
}

// Mon D [Y] or D Mon [Y]; parts are separated by blanks, by a comma with optional blanks
// around it, or by a single hyphen.
bool parseWordDate(const Token* t, size_t n, YMD& out) {
  std::array<const Token*, 3> items{};
  size_t count = 0;
  size_t i = 0;
  while (i < n) {
    if (t[i].kind != Token::Num && t[i].kind != Token::Word)
      return false;
    // A fourth item is refused; a date has at most three.
    if (count == items.size())
      return false;
    items[count++] = &t[i++];
    if (i == n)
      break;
    // The gap up to the next item.
    size_t g = i;
    while (g < n && (t[g].kind == Token::Blank || t[g].kind == Token::Sym))
      ++g;
    const size_t len = g - i;
    bool ok = false;
    if (len == 1)
      ok = t[i].kind == Token::Blank || isSym(t[i], u',') || isSym(t[i], u'-');
    else if (len == 2)
      ok = (t[i].kind == Token::Blank && isSym(t[i + 1], u',')) ||
           (isSym(t[i], u',') && t[i + 1].kind == Token::Blank);
    else if (len == 3)
      ok = t[i].kind == Token::Blank && isSym(t[i + 1], u',') && t[i + 2].kind == Token::Blank;
    // Refuses an unknown gap, and also a separator with nothing after it.
    if (!ok || g == n)
      return false;
    i = g;
  }
  if (count < 2)
    return false;
  int month = 0, day = 0, year = 0;
  size_t monthAt;
  if ((month = monthOfWord(*items[0])) != 0)
    monthAt = 0;
  else if ((month = monthOfWord(*items[1])) != 0)
    monthAt = 1;
  else
    return false;
  // The day is whichever of the first two items is not the month. With two digits at most, a
  // leading year as in "2020 Mar 5" fails here.
  if (!numField(*items[1 - monthAt], 2, day))
    return false;
  if (count == 3) {
    if (!numField(*items[2], 4, year))
      return false;
    year = windowYear(*items[2], year);
  } else {
    year = currentYear();
  }
  out = YMD{year, month, day};
  return true;
}

bool parseDatePart(const Token* t, size_t n, YMD& out) {
  // One word anywhere selects the month-name form. The numeric form allows no blanks, so "3 / 4"
  // is not a date.
  for (size_t i = 0; i < n; ++i)
    if (t[i].kind == Token::Word)
      return parseWordDate(t, n, out);
  for (size_t i = 0; i < n; ++i)
    if (t[i].kind == Token::Blank)
      return false;
  return parseNumericDate(t, n, out);
}

// H:MM[:SS] [marker] or H marker; a marker may follow with or without a blank.
bool parseTimePart(const Token* t, size_t n, bool allowMarker, int& h, int& mi, int& sec) {
  // Succeeds only when all n tokens are used. On failure h, mi and sec may already have been
  // changed, so the caller must discard them.
  size_t i = 0;
  mi = sec = 0;
  if (n == 0 || !numField(t[0], 2, h))
    return false;
  ++i;
  bool fields = false;
  if (i < n && isSym(t[i], u':')) {
    if (i + 1 >= n || !numField(t[i + 1], 2, mi))
      return false;
    i += 2;
    fields = true;
    if (i < n && isSym(t[i], u':')) {
      if (i + 1 >= n || !numField(t[i + 1], 2, sec))
        return false;
      i += 2;
    }
  }
  int marker = 0; // 1 = AM, 2 = PM
  // The blank is skipped only when a word follows; any other blank stays unread and fails the
  // length test below.
  if (i < n && t[i].kind == Token::Blank && i + 1 < n && t[i + 1].kind == Token::Word)
    ++i;
  if (i < n && t[i].kind == Token::Word) {
    if (wordIs(t[i], u"am") || wordIs(t[i], u"a"))
      marker = 1;
    else if (wordIs(t[i], u"pm") || wordIs(t[i], u"p"))
      marker = 2;
    else
      return false;
    ++i;
  }
  // A bare hour such as "5" is not a time: it needs minutes or a marker.
  if (i != n || (marker != 0 && !allowMarker) || (!fields && marker == 0))
    return false;
  if (mi > 59 || sec > 59)
    return false;
  if (marker == 0)
    return h <= 23;
  // With a marker the clock has twelve hours: 12 am becomes 0, 12 pm stays 12, 1 pm becomes 13,
  // and "13:00 pm" is refused.
  if (h < 1 || h > 12)
    return false;
  if (marker == 1)
    h = h == 12 ? 0 : h;
  else
    h = h == 12 ? 12 : h + 12;
  return true;
}

bool isMarker(const Token& t) {
  return wordIs(t, u"am") || wordIs(t, u"pm") || wordIs(t, u"a") || wordIs(t, u"p");
}

std::optional<Date> parseDateTime(std::u16string_view s) {
  std::vector<Token> toks;
  if (!tokenize(s, toks))
    return std::nullopt;
  const Token* t = toks.data();
  const size_t n = toks.size();
  // The day used when the text holds only a time.
  YMD date{1899, 12, 30};
  int h = 0, mi = 0, sec = 0;

  // A lone T selects the strict form and switches markers off. Index 5 puts it right after the
  // five tokens of the date, as in "2020-03-04T05:06".
  size_t tAt = n;
  for (size_t i = 0; i < n; ++i)
    if (wordIs(t[i], u"t"))
      tAt = i;
  if (tAt < n) {
    // YYYY-MM-DDThh:mm[:ss], no blanks around the T, 24-hour time.
    if (tAt != 5 || t[0].text.size() != 4 || t[2].text.size() != 2 || t[4].text.size() != 2 ||
        !isSym(t[1], u'-') || !parseNumericDate(t, 5, date) ||
        !parseTimePart(t + tAt + 1, n - tAt - 1, false, h, mi, sec))
      return std::nullopt;
  } else {
    // Otherwise the first colon locates the time: the token before it is the hour, and all from
    // there on belongs to the time.
    size_t timeAt = n;
    for (size_t i = 0; i < n; ++i) {
      if (isSym(t[i], u':')) {
        if (i == 0)
          return std::nullopt;
        timeAt = i - 1;
        break;
      }
    }
    // Without a colon, a closing marker shows the time. In "3/4/2020 5 pm" the marker is token 8,
    // k steps back over the blank at 7, and the time starts at token 6.
    if (timeAt == n && n >= 2 && isMarker(t[n - 1])) {
      size_t k = n - 2;
      if (t[k].kind == Token::Blank && k > 0)
        --k;
      timeAt = k;
    }
    size_t dateEnd = n;
    if (timeAt < n) {
      if (!parseTimePart(t + timeAt, n - timeAt, true, h, mi, sec))
        return std::nullopt;
      if (timeAt > 0) {
        // Date and time must be parted by a blank with something before it. That blank belongs to
        // neither part, so dateEnd stops short of it.
        if (t[timeAt - 1].kind != Token::Blank || timeAt < 2)
          return std::nullopt;
        dateEnd = timeAt - 1;
      } else {
        dateEnd = 0;
      }
    }
    if (dateEnd > 0 && !parseDatePart(t, dateEnd, date))
      return std::nullopt;
  }
  return Date::FromCalendar(CalendarTime{date.y, date.m, date.d, h, mi, sec});
}

// [SIGN] magnitude without grouping: a serial value. nullopt when the text is not of that form;
// 13 when it is but lies outside the date range.
std::optional<double> parseSerial(std::u16string_view s, std::u16string_view source) {
  const NumberLocale loc = currentNumberLocale();
  size_t pos = 0;
  Decimal dec;
  // Reads the first character unchecked, so s must not be empty; TextToDate has returned by then
  // for blank text.
  if (isSign(s[0])) {
    dec.negative = s[0] == u'-';
    pos = 1;
  }
  const bool negative = dec.negative;
  // Grouping is off, so a text with separators such as "1,234" is not taken for a serial value
  // when the comma is the grouping separator.
  if (!parseMagnitude(s, pos, loc, false, dec) || pos != s.size())
    return std::nullopt;
  dec.negative = negative;
  // Beyond the date range long before a double overflows.
  if (!dec.digits.empty() && static_cast<int64_t>(dec.digits.size()) + dec.exp10 > 8)
    mismatch(source);
  // The magnitude is below 10^8 here, so this conversion cannot raise an overflow; every value out
  // of range ends in a type mismatch.
  const double v = decimalToDouble(dec, source);
  if (!(Date{v}.InRange()))
    mismatch(source);
  return v;
}

} // namespace

int16_t TextToInteger(std::u16string_view text, std::u16string_view source) {
  const ParsedNumber n = parseNumber(text, source);
  if (n.radix) {
    // Up to four hex digits are taken as a 16-bit pattern, so "&HFFFF" is -1. Longer patterns are
    // read as signed 32-bit values: "&HFFFFFFFF" is also -1, but "&H10000" is 65536 and overflows.
    if (n.bits <= 0xFFFF)
      return static_cast<int16_t>(static_cast<uint16_t>(n.bits));
    const auto v = static_cast<int32_t>(n.bits);
    if (v < -32768 || v > 32767)
      RaiseOverflow(source);
    return static_cast<int16_t>(v);
  }
  return static_cast<int16_t>(roundToInteger(n.dec, -32768, 32767, source));
}

int32_t TextToLong(std::u16string_view text, std::u16string_view source) {
  const ParsedNumber n = parseNumber(text, source);
  // The pattern is reinterpreted as signed: "&HFFFFFFFF" is -1, while "&HFFFF" is 65535 here,
  // unlike in TextToInteger.
  if (n.radix)
    return static_cast<int32_t>(n.bits);
  return static_cast<int32_t>(roundToInteger(n.dec, std::numeric_limits<int32_t>::min(),
                                             std::numeric_limits<int32_t>::max(), source));
}

double TextToDouble(std::u16string_view text, std::u16string_view source) {
  const ParsedNumber n = parseNumber(text, source);
  // Goes through the signed 32-bit value so that a radix text gives the same number as TextToLong.
  if (n.radix)
    return static_cast<double>(static_cast<int32_t>(n.bits));
  return decimalToDouble(n.dec, source);
}

Date TextToDate(std::u16string_view text, std::u16string_view source) {
  const std::u16string_view s = trimBlanks(text);
  // Blank text is date zero, whereas the number conversions refuse it.
  if (s.empty())
    return Date{0.0};
  // The serial form is tried first, so "3.4" is the number 3.4 where the point is the decimal
  // separator. In a decimal-comma locale it is not a serial value and goes on to be read as a day
  // and month.
  if (auto serial = parseSerial(s, source))
    return Date{*serial};
  if (auto d = parseDateTime(s))
    return *d;
  mismatch(source);
}

void SetYearSourceForTesting(YearSource source) {
  // Passing an empty source brings the system clock back.
  std::lock_guard<std::mutex> lock(gYearMutex);
  gYearSource = std::move(source);
}

std::u16string DoubleToText(double v) {
  if (std::isnan(v))
    return u"NaN";
  if (std::isinf(v))
    return v < 0 ? u"-Infinity" : u"Infinity";
  // Catches negative zero as well, so "-0" is not produced.
  if (v == 0.0)
    return u"0";
  std::array<char, 64> buf{};
  // Without a precision, to_chars gives the fewest digits that read back as the same double, and
  // it ignores the locale. That takes about two dozen characters at most, well within the buffer.
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
  std::string sci(buf.data(), res.ptr);
  // sci is "[-]d[.ddd]e[+-]xx"
  std::string out;
  size_t i = 0;
  if (sci[0] == '-') {
    out.push_back('-');
    i = 1;
  }
  const size_t ePos = sci.find('e');
  // The digits without their point; exp is the place of the first one. "1.25e+02" gives "125" and
  // 2, which is written as 125.
  std::string mant;
  for (size_t k = i; k < ePos; ++k)
    if (sci[k] != '.')
      mant.push_back(sci[k]);
  const int exp = std::atoi(sci.c_str() + ePos + 1);
  // Plain notation covers exponents from -4 to 14: 0.0001 and 100000000000000 are written out,
  // while the neighbours become "1E-05" and "1E+15".
  if (exp >= -4 && exp <= 14) {
    if (exp < 0) {
      out += "0.";
      // The zeros between the point and the first digit: for an exponent of -4, three of them,
      // giving 0.0001.
      out.append(static_cast<size_t>(-exp - 1), '0');
      out += mant;
    } else if (static_cast<size_t>(exp) + 1 >= mant.size()) {
      out += mant;
      // Pads whole numbers whose trailing zeros the short form left out: 1200 has the digits "12"
      // and exponent 3, so two zeros are added.
      out.append(static_cast<size_t>(exp) + 1 - mant.size(), '0');
    } else {
      out += mant.substr(0, static_cast<size_t>(exp) + 1);
      out.push_back('.');
      out += mant.substr(static_cast<size_t>(exp) + 1);
    }
  } else {
    out.push_back(mant[0]);
    if (mant.size() > 1) {
      out.push_back('.');
      out += mant.substr(1);
    }
    char e[16];
    // The exponent has a sign and at least two digits; a three-digit one is written in full, as in
    // "1E+100".
    std::snprintf(e, sizeof e, "E%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    out += e;
  }
  return AsciiToUtf16(out);
}

std::u16string DateToText(Date d) {
  const CalendarTime t = d.ToCalendar();
  char buf[48];
  // A time of exactly midnight is left out. The year-first form does not depend on the locale, and
  // for four-digit years TextToDate reads it the same way under every date order.
  if (t.hour == 0 && t.minute == 0 && t.second == 0)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
  return AsciiToUtf16(buf);
}

} // namespace automation
