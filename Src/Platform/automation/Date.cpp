// The automation date. Whole days are counted with <chrono>'s proleptic Gregorian calendar;
// the time of day is the absolute value of the fraction, so serials before the epoch keep
// their time counting forward from midnight.
#include "automation/Date.h"

#include "automation/Error.h"

#include <chrono>
#include <cmath>

namespace automation {

namespace {

// 1899-12-30 lies 25569 days before 1970-01-01.
constexpr int64_t kEpochOffset = 25569;
constexpr double kMinSerial = -657435.0; // exclusive: 0100-01-01 is -657434
constexpr double kMaxSerial = 2958466.0; // exclusive: 9999-12-31 is 2958465

} // namespace

std::optional<Date> Date::FromCalendar(const CalendarTime& t) {
  using namespace std::chrono;
  if (t.year < 100 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 || t.hour < 0 ||
      t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59)
    return std::nullopt;
  const year_month_day ymd{year{t.year}, month{static_cast<unsigned>(t.month)},
                           day{static_cast<unsigned>(t.day)}};
  if (!ymd.ok())
    return std::nullopt;
  const int64_t days = sys_days{ymd}.time_since_epoch().count() + kEpochOffset;
  const int secs = t.hour * 3600 + t.minute * 60 + t.second;
  const double d = static_cast<double>(days);
  return Date{days >= 0 ? d + secs / 86400.0 : d - secs / 86400.0};
}

CalendarTime Date::ToCalendar() const {
  using namespace std::chrono;
  if (!InRange())
    RaiseOverflow(u"Date");
  double whole = std::trunc(serial);
  auto days = static_cast<int64_t>(whole);
  auto secs = static_cast<int64_t>(std::round(std::fabs(serial - whole) * 86400.0));
  if (secs >= 86400) {
    ++days;
    secs = 0;
  }
  const year_month_day ymd{sys_days{std::chrono::days{days - kEpochOffset}}};
  CalendarTime t;
  t.year = static_cast<int>(ymd.year());
  t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  t.hour = static_cast<int>(secs / 3600);
  t.minute = static_cast<int>(secs / 60 % 60);
  t.second = static_cast<int>(secs % 60);
  return t;
}

bool Date::InRange() const {
  return serial > kMinSerial && serial < kMaxSerial;
}

} // namespace automation
