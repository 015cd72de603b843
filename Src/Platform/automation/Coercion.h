// Text to Integer, Long, Double and Date by the automation rules: outer blanks, signs,
// parentheses, currency symbol, grouping, exponent, &H/&O radix; half-to-even rounding on the
// exact decimal value; separators from the C library's current locale, read at every call.
// Every function raises 13 (type mismatch) or 6 (overflow), with the given source, and nothing
// else.
#pragma once

#include "automation/Date.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string_view>

namespace automation {

int16_t TextToInteger(std::u16string_view text, std::u16string_view source = {});
int32_t TextToLong(std::u16string_view text, std::u16string_view source = {});
double TextToDouble(std::u16string_view text, std::u16string_view source = {});
// Empty or blank text gives the zero date 1899-12-30 00:00:00.
Date TextToDate(std::u16string_view text, std::u16string_view source = {});

// The current local year for dates written without a year; tests may replace the clock.
using YearSource = std::function<int()>;
void SetYearSourceForTesting(YearSource source); // empty function restores the real clock

// Number to text in the automation's shortest round-trip form with "." ("0.1", "1E+20").
std::u16string DoubleToText(double v);
// Date to text: YYYY-MM-DD, or YYYY-MM-DD hh:mm:ss when it has a time of day.
std::u16string DateToText(Date d);

} // namespace automation
