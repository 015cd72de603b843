// Text coercions: worked examples, one table per target type and locale, plus property checks
// that catch whole classes of faults.
#include "AutomationTestSupport.h"

#include "automation/Coercion.h"
#include "automation/Error.h"
#include "automation/Text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace automation {
namespace {

using automation_test::ErrorNumberOf;

// Checks how text becomes 16-bit and 32-bit integers, doubles and dates, and how dates and doubles
// become text again. Most conversions run through tables of input, expected value and expected
// error number, which one template checks row by row; generated dates and hand-picked boundaries
// cover rules that a table of examples can miss. The conversions depend on two pieces of
// process-wide state, the C library locale and an injectable current year, so the fixtures reset
// both after their tests. Tests for other locales skip themselves when the locale cannot be set.
constexpr int32_t E6 = kErrOverflow;
// Stands for text that is no number or date at all, while E6 stands for a well-formed number that
// does not fit its target. Many rows exist only to keep these two answers apart.
constexpr int32_t E13 = kErrTypeMismatch;

// The text is a view that owns nothing, so rows should be built from literals, as here; a view of
// a temporary string would dangle before the table is run.
template <class T> struct Row {
  std::u16string_view text;
  T value;       // expected value when error == 0
  int32_t error; // expected error number, 0 for success
};

// Quotes the text so that blanks at its ends can be seen in a failure message. Each UTF-16 unit
// outside printable ASCII becomes one question mark, so a tab and a full-width digit look alike.
std::string show(std::u16string_view s) {
  std::string out;
  for (char16_t c : s)
    out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  return "\"" + out + "\"";
}

// Only 0 and 6 are told apart and any other number reads as error 13, so a table that expects a
// third error needs a branch here.
std::string_view showErr(int32_t e) {
  return e == 0 ? "a value" : e == 6 ? "error 6" : "error 13";
}

// Runs each row through conv and goes on after a failed one, so a single run reports all the bad
// rows. T can be deduced from a named vector but not from a braced list, which is why the locale
// tests write runTable<double>. Only automation::Error is caught; another exception leaves the
// loop and ends the test.
template <class T, class Conv> void runTable(const std::vector<Row<T>>& rows, Conv conv) {
  for (const Row<T>& r : rows) {
    T got{};
    int32_t err = 0;
    try {
      got = conv(r.text);
    } catch (const Error& e) {
      err = e.Number();
      // The source must come back unchanged in the error, so a conversion handed to this function
      // has to be called with kSrc; without it, the rows that expect an error would fail here.
      EXPECT_EQ(e.Source(), u"KvornXML.Query()") << show(r.text);
      // The description is compared with the standard text of the number actually raised, so a row
      // with a wrong number does not also fail on its text.
      EXPECT_EQ(e.Description(), StandardDescription(err)) << show(r.text);
    }
    EXPECT_EQ(err, r.error) << show(r.text) << " gave " << showErr(err);
    // Values are compared only when success was both expected and obtained. Otherwise the number
    // check above has already reported the difference, and got still holds its initial zero.
    if (err == 0 && r.error == 0) {
      if constexpr (std::is_floating_point_v<T>) {
        EXPECT_EQ(got, r.value) << show(r.text);
        // Plus and minus zero compare equal, so the sign needs a check of its own. The row "-0"
        // with value 0 therefore demands a positive zero.
        EXPECT_EQ(std::signbit(got), std::signbit(r.value)) << show(r.text) << " sign";
      } else {
        EXPECT_EQ(got, r.value) << show(r.text);
      }
    }
  }
}

constexpr std::u16string_view kSrc = u"KvornXML.Query()";

// The locale decides separators, currency symbol and date order, so these tests pin it to "C"
// first. Teardown also drops the injected year, which would otherwise reach later tests that read
// a date without a year.
class CLocale : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr); }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    SetYearSourceForTesting({});
  }
};

using IntegerCoercion = CLocale;
using LongCoercion = CLocale;
using DoubleCoercion = CLocale;
using DateCoercion = CLocale;

// Fractions round half to even and the range is checked after rounding: "32766.5" gives 32766,
// "32767.5" becomes 32768 and overflows, and "-32768.5" becomes -32768 and fits.
// "2.5000000000000001" must give 3, although the nearest double is exactly 2.5, so rounding has to
// look at the decimal digits and not at a double.
TEST_F(IntegerCoercion, WorkedExamples) {
  // Hexadecimal and octal texts are bit patterns, not magnitudes. "&HFFFF" fills 16 bits and gives
  // -1, and "&HFFFFFFFF" gives -1 as a 32-bit pattern that fits; "&H10000" is 65536 and overflows.
  // A sign or currency symbol before the prefix is a mismatch.
  const std::vector<Row<int16_t>> rows = {
      {u" 12 ", 12, 0},
      {u"\t12\n", 12, 0},
      {u"+7", 7, 0},
      {u"-0", 0, 0},
      {u"007", 7, 0},
      {u"1e3", 1000, 0},
      {u"1.5e1", 15, 0},
      {u"2.5", 2, 0},
      {u"3.5", 4, 0},
      {u"-2.5", -2, 0},
      {u"-3.5", -4, 0},
      {u"0.5", 0, 0},
      {u".5", 0, 0},
      {u"5.", 5, 0},
      {u"2.5000001", 3, 0},
      {u"2.5000000000000001", 3, 0},
      {u"32767", 32767, 0},
      {u"32767.4", 32767, 0},
      {u"32767.5", 0, E6},
      {u"32766.5", 32766, 0},
      {u"-32768.5", -32768, 0},
      {u"-32769.5", 0, E6},
      {u"32768", 0, E6},
      {u"1e5", 0, E6},
      {u"99999999999999999999", 0, E6},
      {u"1,234", 1234, 0},
      {u"1,2", 12, 0},
      {u"1,,2", 0, E13},
      {u",12", 0, E13},
      {u"1,234.5", 1234, 0},
      {u"5-", -5, 0},
      {u"(5)", -5, 0},
      {u"(-5)", 0, E13},
      {u"(5", 0, E13},
      {u"+-5", 0, E13},
      {u"- 5", 0, E13},
      {u"$5", 5, 0},
      {u"-$5", -5, 0},
      {u"($1,234.50)", -1234, 0},
      {u"12%", 0, E13},
      {u"12abc", 0, E13},
      {u"", 0, E13},
      {u"   ", 0, E13},
      {u".", 0, E13},
      {u"1.5.2", 0, E13},
      {u"1e", 0, E13},
      {u"1 000", 0, E13},
      {u"True", 0, E13},
      {u"&H7FFF", 32767, 0},
      {u"&HFFFF", -1, 0},
      {u"&H8000", -32768, 0},
      {u" &h1f ", 31, 0},
      {u"&H0000FFFF", -1, 0},
      {u"&H10000", 0, E6},
      {u"&HFFFFFFFF", -1, 0},
      {u"&H100000000", 0, E6},
      {u"&O17", 15, 0},
      {u"&O177777", -1, 0},
      {u"&H", 0, E13},
      {u"&HG1", 0, E13},
      {u"-&H10", 0, E13},
      {u"&H1.5", 0, E13},
      // Further edges of the grammar.
      {u"12,", 0, E13},
      {u"1.2,3", 0, E13},
      {u"1e1,0", 0, E13},
      {u"459..", 0, E13},
      {u"459.-", -459, 0},
      {u"$-5", -5, 0},
      {u"5$-", -5, 0},
      {u"-5-", 0, E13},
      {u"$$5", 0, E13},
      {u"5)", 0, E13},
      {u"($5$)", 0, E13},
      {u"(5$)", -5, 0},
      {u"$&H10", 0, E13},
      {u"&H1e", 30, 0},
      {u"&O8", 0, E13},
      {u"&X1", 0, E13},
      {u"1D3", 0, E13},
      {u"12&", 0, E13},
      {u"1e+", 0, E13},
      {u"e5", 0, E13},
      {u"-", 0, E13},
      {u"$", 0, E13},
      {u"\uFF11", 0, E13},  // full-width digit one
      {u"\u22125", 0, E13}, // minus sign is not a sign
      {u"0e99999", 0, 0},
      {u"1e-99999", 0, 0},
      {u"1e99999", 0, E6},
      {u"1e99999999999999999999999", 0, E6},
      {u"0.000001e6", 1, 0},
      {u"-0.4", 0, 0},
      {u"&H100000000G", 0, E13}, // bad digit beats overflow: not a number at all
  };
  // The grammar rows show that group sizes are not checked ("1,2" is 12) but an empty group is
  // refused ("1,,2"). One sign is allowed, in front, behind or as parentheses, so "5-" and "(5)"
  // are -5 while "-5-" and "(-5)" are mismatches.
  runTable(rows, [](std::u16string_view t) { return TextToInteger(t, kSrc); });
}

// The same pattern can differ from the 16-bit result: "&HFFFF" is 65535 here, and only patterns
// with the top bit of 32 set turn negative, so "&HFFFFF060" is 4294963296 - 4294967296 = -4000.
// "21474836475e-1" is 2147483647.5, which ties to the even 2147483648 and overflows.
TEST_F(LongCoercion, WorkedExamples) {
  const std::vector<Row<int32_t>> rows = {
      {u"2147483647", 2147483647, 0},
      {u"2147483647.5", 0, E6},
      {u"-2147483648.5", std::numeric_limits<int32_t>::min(), 0},
      {u"2147483648", 0, E6},
      {u"4.5", 4, 0},
      {u"1,000,000", 1000000, 0},
      {u"&HFFFF", 65535, 0},
      {u"&H8000", 32768, 0},
      {u"&HF060", 61536, 0},
      {u"&HFFFFF060", -4000, 0},
      {u"&HFFFFFFFF", -1, 0},
      {u"&H80000000", std::numeric_limits<int32_t>::min(), 0},
      {u"&O37777777777", -1, 0},
      {u"&O40000000000", 0, E6},
      {u"-2147483649", 0, E6},
      {u"-2147483648", std::numeric_limits<int32_t>::min(), 0},
      {u"2147483646.5", 2147483646, 0},
      {u"21474836475e-1", 0, E6},
      {u"1e9", 1000000000, 0},
      {u"1e10", 0, E6},
  };
  runTable(rows, [](std::u16string_view t) { return TextToLong(t, kSrc); });
}

// Too large a magnitude is an overflow, but too small a one quietly becomes positive zero, even
// for "-1e-400". "NaN", "inf" and "0x10", which the C library's strtod accepts, must be
// mismatches. Hexadecimal texts follow the 32-bit rule, so "&HFFFFFFFF" is -1.
TEST_F(DoubleCoercion, WorkedExamples) {
  const std::vector<Row<double>> rows = {
      {u"1e400", 0, E6},
      {u"-1e400", 0, E6},
      {u"1e-400", 0, 0},
      {u"1.7976931348623157e308", 1.7976931348623157e308, 0},
      {u"-0", 0, 0},
      {u"0.1", 0.1, 0},
      {u"1.5e1", 15, 0},
      {u"1,234.5", 1234.5, 0},
      {u"(1.5)", -1.5, 0},
      {u"1.5-", -1.5, 0},
      {u"&HFFFF", 65535, 0},
      {u"&HFFFFFFFF", -1, 0},
      {u"&H100000000", 0, E6},
      {u"NaN", 0, E13},
      {u"Infinity", 0, E13},
      {u"1.5e", 0, E13},
      {u"", 0, E13},
      // Further edges.
      {u"-0.0", 0, 0},
      {u"-1e-400", 0, 0},
      {u"4.9406564584124654e-324", 4.9406564584124654e-324, 0}, // smallest subnormal
      {u"2.4703282292062328e-324", 4.9406564584124654e-324, 0}, // just above half of it
      {u"1.7976931348623158e308", 1.7976931348623157e308, 0},   // rounds down to the max
      {u"1.7976931348623159e308", 0, E6},                       // rounds up past it
      {u"0x10", 0, E13},
      {u"inf", 0, E13},
      {u"1e1.5", 0, E13},
      {u"9007199254740993", 9007199254740992.0, 0}, // tie goes to even
      {u"123456789012345678901234567890", 1.2345678901234568e29, 0},
      {u"$1,234,567.25", 1234567.25, 0},
  };
  runTable(rows, [](std::u16string_view t) { return TextToDouble(t, kSrc); });
}

// Expected date from fields by the exact formula (the helper is tested on its own below).
double serialOf(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
  // Fields that name no date make value() throw, so a mistyped expectation ends the test instead
  // of being compared. For a time alone the tables pass 1899-12-30, which is day 0 and leaves only
  // the fraction.
  return Date::FromCalendar({y, m, d, h, mi, s}).value().serial;
}

TEST_F(DateCoercion, WorkedExamples) {
  // Fixes the year for texts without one, such as "12/22" and "22 Dec", so their expected serial
  // 46378 does not depend on the day the test runs.
  SetYearSourceForTesting([] { return 2026; });
  // Two-digit years up to 29 fall in the 2000s and from 30 in the 1900s: "12/22/29" is 47474 and
  // "12/22/30" is 11314. A plain number is taken as a serial, so "14.30" is 14.3 and not half past
  // two. A number outside the date range is a mismatch here, not an overflow.
  const std::vector<Row<double>> rows = {
      {u"", 0.0, 0},
      {u"  ", 0.0, 0},
      {u"0", 0.0, 0},
      {u"0.5", 0.5, 0},
      {u"1", 1.0, 0},
      {u"-1.25", -1.25, 0},
      {u"45000", 45000, 0},
      {u"14.30", 14.3, 0},
      {u"2958466", 0, E13},
      {u"-657435", 0, E13},
      {u"20261222", 0, E13},
      {u"2026-12-22", 46378, 0},
      {u"2026-12-22 14:30", 46378.604166666664, 0},
      {u"2026-12-22T14:30:00", 46378.604166666664, 0},
      {u"2026-12-22T14:30:00Z", 0, E13},
      {u"2026-12-22T14:30:00.5", 0, E13},
      {u"2026-02-30", 0, E13},
      {u"2024-02-29", 45351, 0},
      {u"1900-02-29", 0, E13},
      {u"1/2/2026", 46024, 0},
      {u"13/1/2026", 0, E13},
      {u"0/5/14", 0, E13},
      {u"12-22-2026", 46378, 0},
      {u"12.22.2026", 46378, 0},
      {u"12/22-2026", 0, E13},
      {u"2026/12/22", 46378, 0},
      {u"12/22/26", 46378, 0},
      {u"12/22/29", 47474, 0},
      {u"12/22/30", 11314, 0},
      {u"1/2/00", 36527, 0},
      {u"1/2/99", 36162, 0},
      {u"12/31/0099", 0, E13},
      {u"1/1/100", -657434, 0},
      {u"1/1/100 12:00", -657434.5, 0},
      {u"12/29/1899 6:00 AM", -1.25, 0},
      {u"12/31/9999 23:59:59", 2958465.999988426, 0},
      {u"12/22", 46378, 0}, // current year injected: 2026
      {u"Dec 22, 2026", 46378, 0},
      {u"December 22 2026", 46378, 0},
      {u"22 December 2026", 46378, 0},
      {u"22-Dec-2026", 46378, 0},
      {u"22 dec 26", 46378, 0},
      {u"Tuesday, December 22, 2026", 0, E13},
      {u"Sept 22, 2026", 0, E13},
      {u"Dec 22, 2026 2:30 PM", 46378.604166666664, 0},
      {u"12/22/2026 14:30:15", 46378.60434027778, 0},
      {u"14:30", 0.6041666666666666, 0},
      {u"14:30:15", 0.6043402777777778, 0},
      {u"2:30 PM", 0.6041666666666666, 0},
      {u"2:30pm", 0.6041666666666666, 0},
      {u"2:30 p", 0.6041666666666666, 0},
      {u"2 PM", 0.5833333333333334, 0},
      {u"12:00 AM", 0.0, 0},
      {u"12:00 PM", 0.5, 0},
      {u"12:30 AM", 0.020833333333333332, 0},
      {u"23:59:59", 0.999988425925926, 0},
      {u"24:00", 0, E13},
      {u"14:60", 0, E13},
      {u"13:00 PM", 0, E13},
      {u"12/22/2026 PM", 0, E13},
      {u"1,234", 0, E13},
      {u"noon", 0, E13},
      // Further edges.
      {u"-0", 0.0, 0},
      {u"1e3", 1000, 0},
      {u"1e999", 0, E13}, // a serial that overflows a double is still 13 here
      {u"+2", 2, 0},
      {u"0:30 AM", 0, E13},
      {u"12/22/2026 14", 0, E13},
      {u"14:30 12/22/2026", 0, E13},
      {u"12 / 22 / 2026", 0, E13},
      {u"12/22/2026\t 14:30", 46378.604166666664, 0},
      {u"12/22/2026T14:30", 0, E13},
      {u"2026-12-22 T14:30", 0, E13},
      {u"2026-12-22T2:30 PM", 0, E13},
      {u"22 Dec", 46378, 0},
      {u"Dec 22", 46378, 0},
      {u"dec-22-2026", 46378, 0},
      {u"DEC 22 , 2026", 46378, 0},
      {u"Dec, 22, 2026", 46378, 0},
      {u"Dec 22,", 0, E13},
      {u"Dec22 2026", 0, E13},
      {u"22nd Dec 2026", 0, E13},
      {u"Dec. 22 2026", 0, E13},
      {u"2026 Dec 22", 0, E13},
      {u"Dec 2026 22", 0, E13},
      {u"Mai 22 2026", 0, E13},
      {u"May 22 2026", serialOf(2026, 5, 22), 0},
      {u"sep 1 2026", serialOf(2026, 9, 1), 0},
      {u"12/22/12345", 0, E13},
      {u"123/12/22", serialOf(123, 12, 22), 0}, // three digits first: year-month-day
      {u"999/1/2", serialOf(999, 1, 2), 0},
      {u"2026-1-2", serialOf(2026, 1, 2), 0},
      {u"2:5:7 am", serialOf(1899, 12, 30, 2, 5, 7), 0},
      {u"12 AM", 0.0, 0},
      {u"11 a", serialOf(1899, 12, 30, 11), 0},
      {u"14:30Z", 0, E13},
      {u"14:30+01:00", 0, E13},
      {u"1/1/0100 0:00:01", -657434 - 1 / 86400.0, 0},
      {u"12/22/2026 2:30 PM extra", 0, E13},
      {u"\u00e9", 0, E13},
  };
  // Unwrapping the serial sends dates through the floating-point checks, so they must match to the
  // last bit and a zero date must be positive.
  runTable(rows, [](std::u16string_view t) { return TextToDate(t, kSrc).serial; });
}

// Before the epoch the whole part counts days backwards while the fraction still counts forwards
// within the day. So -1.25 is day -1, 1899-12-29, plus a quarter of a day, 06:00; it is not a
// quarter of a day before that midnight.
TEST(DateValue, FieldsAndSerialsAgree) {
  struct Case {
    CalendarTime t;
    double serial;
  };
  // Serials 60 and 61 are neighbours because 1900 had no 29 February; a calendar that counted that
  // day would be off by one from there on.
  const Case cases[] = {
      {{1899, 12, 30, 0, 0, 0}, 0.0},
      {{1899, 12, 29, 0, 0, 0}, -1.0},
      {{1899, 12, 29, 6, 0, 0}, -1.25},
      {{1899, 12, 30, 12, 0, 0}, 0.5},
      {{1900, 2, 28, 0, 0, 0}, 60},
      {{1900, 3, 1, 0, 0, 0}, 61},
      {{100, 1, 1, 0, 0, 0}, -657434},
      {{9999, 12, 31, 0, 0, 0}, 2958465},
      {{9999, 12, 31, 23, 59, 59}, 2958465 + 86399 / 86400.0},
      {{2026, 12, 22, 21, 0, 0}, 46378.875},
      {{1800, 1, 1, 18, 0, 0}, -36522.75},
  };
  for (const Case& c : cases) {
    const auto d = Date::FromCalendar(c.t);
    ASSERT_TRUE(d.has_value()) << c.serial;
    EXPECT_EQ(d->serial, c.serial);
    EXPECT_EQ(Date{c.serial}.ToCalendar(), c.t) << c.serial;
    EXPECT_TRUE(d->InRange());
  }
  // Noon of the epoch day has two encodings.
  EXPECT_EQ(Date{-0.5}.ToCalendar(), (CalendarTime{1899, 12, 30, 12, 0, 0}));
  // A fraction that rounds to a full day carries into the next day, before and after the epoch.
  EXPECT_EQ(Date{1.9999999}.ToCalendar(), (CalendarTime{1900, 1, 1, 0, 0, 0}));
  // Day -1 is 1899-12-29, and 0.9999999 of a day is 86399.99 seconds, which rounds to 86400. The
  // carry goes forward to the 30th, although the serial itself lies close to -2.
  EXPECT_EQ(Date{-1.9999999}.ToCalendar(), (CalendarTime{1899, 12, 30, 0, 0, 0}));
}

// The limits apply to the day, not to the bare number: -657434.999 is still a time on 1 January
// 100, the first day allowed. NaN is outside the range too.
TEST(DateValue, RangeAndInvalidFields) {
  EXPECT_FALSE(Date{-657435}.InRange());
  EXPECT_TRUE(Date{-657434.999}.InRange());
  EXPECT_FALSE(Date{2958466}.InRange());
  EXPECT_TRUE(Date{2958465.9999}.InRange());
  EXPECT_FALSE(Date{std::nan("")}.InRange());
  // Converting an out-of-range serial to fields raises an overflow, whereas the same kind of value
  // met in a text is a mismatch.
  EXPECT_EQ(ErrorNumberOf([] { (void)Date{3e6}.ToCalendar(); }), E6);
  // Each entry breaks one limit and is otherwise valid: year 99 is just below the lowest year,
  // 1900 is a century without a leap day, and hour 24 and second 60 are refused rather than
  // carried over.
  const CalendarTime bad[] = {
      {99, 12, 31, 0, 0, 0},  {10000, 1, 1, 0, 0, 0}, {2026, 0, 1, 0, 0, 0},
      {2026, 13, 1, 0, 0, 0}, {2026, 2, 29, 0, 0, 0}, {2026, 4, 31, 0, 0, 0},
      {2026, 1, 0, 0, 0, 0},  {2026, 1, 1, 24, 0, 0}, {2026, 1, 1, 0, 60, 0},
      {2026, 1, 1, 0, 0, 60}, {2026, 1, 1, -1, 0, 0}, {1900, 2, 29, 0, 0, 0},
  };
  for (const CalendarTime& t : bad)
    EXPECT_FALSE(Date::FromCalendar(t).has_value()) << t.year << "-" << t.month << "-" << t.day;
  // 2000 is divisible by 400 and so keeps its leap day, unlike 1900 in the list above.
  EXPECT_TRUE(Date::FromCalendar({2000, 2, 29, 0, 0, 0}).has_value());
}

TEST_F(DateCoercion, RoundTripThroughText) {
  // The fixed seed repeats the same dates on each run with a given standard library, so a failure
  // can be reproduced.
  std::mt19937 rng(20261222);
  std::uniform_int_distribution<int> year(100, 9999), month(1, 12), day(1, 31), hour(0, 23),
      minsec(0, 59);
  for (int i = 0; i < 2000; ++i) {
    CalendarTime t{year(rng), month(rng), day(rng), hour(rng), minsec(rng), minsec(rng)};
    const auto d = Date::FromCalendar(t);
    // Days are drawn from 1 to 31 for any month, so 29 or 30 February can turn up as well; the
    // calendar itself filters them out.
    if (!d)
      continue; // day 31 of a short month
    const std::u16string text = DateToText(*d);
    const Date back = TextToDate(text);
    // Exact equality is intended: the text carries whole seconds, and reading it must arrive at
    // the very same double, also for dates before 1899.
    EXPECT_EQ(back.serial, d->serial) << show(text);
    EXPECT_EQ(back.ToCalendar(), t) << show(text);
  }
}

// Midnight leaves out the time, and the year is padded to four digits. A serial that only
// approximates 14:30 still prints whole seconds.
TEST(DateText, Forms) {
  EXPECT_EQ(DateToText(Date{0}), u"1899-12-30");
  EXPECT_EQ(DateToText(Date{-1.25}), u"1899-12-29 06:00:00");
  EXPECT_EQ(DateToText(Date{46378.604166666664}), u"2026-12-22 14:30:00");
  EXPECT_EQ(DateToText(Date{-657434}), u"0100-01-01");
}

// The text is the shortest that reads back as the same double, so the smallest subnormal needs
// only "5E-324". Fifteen integer digits are written plainly and sixteen switch to an exponent; on
// the small side 0.0001 stays plain and 0.00001 becomes "1E-05". No fixture sets the locale, so
// the reading back relies on "C" being in force.
TEST(DoubleText, ShortestRoundTripForms) {
  struct Case {
    double v;
    std::u16string_view text;
  };
  const Case cases[] = {
      {0.0, u"0"},
      {-0.0, u"0"},
      {2.5, u"2.5"},
      {-2.5, u"-2.5"},
      {0.1, u"0.1"},
      {1e20, u"1E+20"},
      {1e15, u"1E+15"},
      {123456789012345.0, u"123456789012345"},
      {1234567890123456.0, u"1.234567890123456E+15"},
      {0.0001, u"0.0001"},
      {0.00001, u"1E-05"},
      {1.5e-7, u"1.5E-07"},
      {1.7976931348623157e308, u"1.7976931348623157E+308"},
      {4.9406564584124654e-324, u"5E-324"},
      {100.0, u"100"},
      {0.30000000000000004, u"0.30000000000000004"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DoubleToText(c.v), c.text) << c.v;
    EXPECT_EQ(TextToDouble(c.text), c.v == 0 ? 0.0 : c.v) << c.v;
  }
}

// Properties over many generated texts.
TEST_F(IntegerCoercion, HalfEvenIsSymmetricAndBoundariesHold) {
  // Each sample still fits 16 bits after rounding with either sign. "32767.5" would not belong
  // here: it overflows, while its negative rounds to -32768 and fits.
  const char* const samples[] = {"0.5",   "1.5",      "2.5",     "2.4999",  "32766.5",
                                 "32767", "12345.51", "7.50000", "0.49999", "1e4",
                                 "2.5e0", "25e-1",    "0.25e1",  "32767.49"};
  for (const char* s : samples) {
    const std::u16string x = AsciiToUtf16(s);
    EXPECT_EQ(TextToInteger(u"-" + x), -TextToInteger(x)) << s;
    EXPECT_EQ(TextToLong(u"-" + x), -TextToLong(x)) << s;
  }
  struct Bound {
    std::u16string_view text;
    int32_t integer, lng; // 0 with error below
    int32_t errInteger, errLong;
  };
  // Each text is tried against both widths: "32767.5" overflows the 16-bit type but is 32768 in
  // the 32-bit one. "-2147483647.5" ties to the even neighbour, which is exactly INT32_MIN.
  const Bound bounds[] = {
      {u"32767", 32767, 32767, 0, 0},
      {u"32767.5", 0, 32768, E6, 0},
      {u"-32768", -32768, -32768, 0, 0},
      {u"-32768.5", -32768, -32768, 0, 0},
      {u"32768", 0, 32768, E6, 0},
      {u"-32769", 0, -32769, E6, 0},
      {u"2147483647", 0, 2147483647, E6, 0},
      {u"2147483647.5", 0, 0, E6, E6},
      {u"-2147483648.5", 0, INT32_MIN, E6, 0},
      {u"2147483648", 0, 0, E6, E6},
      {u"-2147483649", 0, 0, E6, E6},
      {u"-2147483647.5", 0, INT32_MIN, E6, 0},
  };
  for (const Bound& b : bounds) {
    // The inner comparison runs only if the conversion returns. When it raises, the exception
    // leaves first and its number is what the outer check sees, so the zeros in overflow rows are
    // not compared.
    EXPECT_EQ(ErrorNumberOf([&] { EXPECT_EQ(TextToInteger(b.text), b.integer); }), b.errInteger)
        << show(b.text);
    EXPECT_EQ(ErrorNumberOf([&] { EXPECT_EQ(TextToLong(b.text), b.lng); }), b.errLong)
        << show(b.text);
  }
}

// The shape of the whole text is judged before its size: "1e400 1" starts with a number too large
// for all three types, yet the trailing part makes it a mismatch.
TEST_F(IntegerCoercion, GrammarRejectsWithMismatchNeverOverflow) {
  // Texts out of the grammar carry huge magnitudes so an overflow check that ran first would
  // show up as 6.
  const std::u16string_view bad[] = {u"99999999999999999999x",
                                     u"1e99999.",
                                     u"(99999999999999999999",
                                     u"--1e400",
                                     u"&H1FFFFFFFFFZ",
                                     u"1e400 1",
                                     u"$$1e400",
                                     u"1,e400"};
  for (std::u16string_view t : bad) {
    EXPECT_EQ(ErrorNumberOf([&] { (void)TextToInteger(t); }), E13) << show(t);
    EXPECT_EQ(ErrorNumberOf([&] { (void)TextToLong(t); }), E13) << show(t);
    EXPECT_EQ(ErrorNumberOf([&] { (void)TextToDouble(t); }), E13) << show(t);
  }
}

// Locales other than "C" are provided by the system's locale package; skip visibly without it.
class NamedLocale : public ::testing::Test {
protected:
  // GTEST_SKIP returns only from this function, not from the test that called it. Each caller must
  // therefore test IsSkipped() and return, or it would go on under the old locale.
  void use(const char* name) {
    if (!std::setlocale(LC_ALL, name))
      GTEST_SKIP() << "locale " << name << " is not installed";
  }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    SetYearSourceForTesting({});
  }
};

TEST_F(NamedLocale, GermanSwapsSeparatorsAndReadsDayFirst) {
  use("de_DE.UTF-8");
  if (IsSkipped())
    return;
  SetYearSourceForTesting([] { return 2026; });
  // The dot groups digits here, so "1.5" is 15 and "10.2" is 102. After the decimal comma no group
  // may follow, which makes "1,234.5" a mismatch.
  runTable<double>({{u"1,5", 1.5, 0},
                    {u"1.5", 15, 0},
                    {u"1.234,5", 1234.5, 0},
                    {u"1,234.5", 0, E13},
                    {u"10.2", 102, 0},
                    {u"1,5\u20ac", 1.5, 0}, // the locale's currency symbol, three UTF-8 bytes
                    {u"$1", 0, E13}},
                   [](std::u16string_view t) { return TextToDouble(t, kSrc); });
  runTable<int16_t>({{u"2,5", 2, 0}, {u"3,5", 4, 0}},
                    [](std::u16string_view t) { return TextToInteger(t, kSrc); });
  // The same day must give 46378 in the local order and in the year-first form, which stays
  // readable in this locale.
  runTable<double>({{u"22.12.2026", 46378, 0},
                    {u"0,5", 0.5, 0},
                    {u"0.5", 0, E13}, // "0.5" is day 0 of May: no date
                    {u"22.12", 46378, 0},
                    {u"22.12.26 14:30", 46378.604166666664, 0},
                    {u"2026-12-22", 46378, 0}},
                   [](std::u16string_view t) { return TextToDate(t, kSrc).serial; });
}

TEST_F(NamedLocale, BritishReadsDayFirst) {
  use("en_GB.UTF-8");
  if (IsSkipped())
    return;
  // 1/2/2026 is 1 February here, serial 46054, against 2 January and 46024 in the "C" table;
  // 13/1/2026, refused there, is valid.
  runTable<double>({{u"1/2/2026", 46054, 0}, {u"13/1/2026", serialOf(2026, 1, 13), 0}},
                   [](std::u16string_view t) { return TextToDate(t, kSrc).serial; });
  runTable<double>({{u"1,234.5", 1234.5, 0}, {u"\u00a31", 1, 0}},
                   [](std::u16string_view t) { return TextToDouble(t, kSrc); });
}

TEST_F(NamedLocale, FrenchGroupsWithANoBreakSpaceOnly) {
  use("fr_FR.UTF-8");
  if (IsSkipped())
    return;
  // U+202F is the narrow no-break space that the locale uses between groups. An ordinary blank
  // does not stand in for it, so "1 234,5" is a mismatch.
  runTable<double>({{u"1\u202f234,5", 1234.5, 0}, {u"1 234,5", 0, E13}},
                   [](std::u16string_view t) { return TextToDouble(t, kSrc); });
}

} // namespace
} // namespace automation

namespace automation {
namespace {

TEST_F(NamedLocale, SwedishReadsYearFirst) {
  use("sv_SE.UTF-8");
  if (IsSkipped())
    return;
  SetYearSourceForTesting([] { return 2026; });
  // With the year first, "26-12-22" is 22 December 2026, and "12-22" is month and day with the
  // injected year. "26-22-12" would need a month 22 and is refused, not reordered.
  runTable<double>({{u"26-12-22", 46378, 0}, {u"12-22", 46378, 0}, {u"26-22-12", 0, E13}},
                   [](std::u16string_view t) { return TextToDate(t, kSrc).serial; });
  // The currency symbol may follow the digits directly, but a blank between them makes the text a
  // mismatch.
  runTable<double>({{u"5kr", 5, 0}, {u"-1,5 kr", 0, E13}, {u"1\u202f000,25", 1000.25, 0}},
                   [](std::u16string_view t) { return TextToDouble(t, kSrc); });
}

// A locale whose strings are not UTF-8: the currency symbol is one byte of ISO-8859-15.
TEST_F(NamedLocale, SingleByteLocaleStringsAreDecoded) {
  use("de_DE@euro");
  if (IsSkipped())
    return;
  // Byte 0xA4 is the euro sign in ISO-8859-15 but U+00A4 in ISO-8859-1. The second row fails if
  // the locale's symbol is decoded by the wrong one of the two.
  runTable<double>({{u"1,5\u20ac", 1.5, 0}, {u"1,5\u00a4", 0, E13}},
                   [](std::u16string_view t) { return TextToDouble(t, kSrc); });
}

} // namespace
} // namespace automation
