// The automation date: days since 1899-12-30 00:00 as a double. The whole part counts days,
// the absolute value of the fraction is the time of day, so before the epoch the number line is
// not continuous (1899-12-29 06:00 is -1.25).
#pragma once

#include <cstdint>
#include <optional>

namespace automation {

struct CalendarTime {
  int year = 1899, month = 12, day = 30; // proleptic Gregorian
  int hour = 0, minute = 0, second = 0;
  friend bool operator==(const CalendarTime&, const CalendarTime&) = default;
};

struct Date {
  double serial = 0.0;

  // Exact formula: days + secs/86400 for days >= 0, days - secs/86400 for days < 0.
  // nullopt when a field is out of range or the date is outside 0100-01-01 .. 9999-12-31.
  static std::optional<Date> FromCalendar(const CalendarTime& t);
  // Splits into fields: days = trunc(v), secs = round(|v - days| * 86400), carry at 86400.
  CalendarTime ToCalendar() const;
  // True when -657435 < serial < 2958466.
  bool InRange() const;

  friend bool operator==(Date a, Date b) { return a.serial == b.serial; }
};

} // namespace automation
