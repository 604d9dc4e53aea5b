// The clock's reading as text, by arithmetic alone: the C library's
// localtime would apply its own idea of the time zone a second time, and
// differs between systems in the years it can show.
#include <cstdio>

#include "system/HostSystem.h"

namespace mero::host {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// The Gregorian calendar repeats every 400 years, which have 146097 days.
constexpr std::int64_t kDaysPerEra = 146097;
// 1970-01-01 is this many days after 0000-03-01, where the eras start: a
// year counted from March puts the leap day at its end.
constexpr std::int64_t kDaysFromEraStartTo1970 = 719468;

struct CivilDate {
  std::int64_t year;
  unsigned month;  // 1 to 12
  unsigned day;    // 1 to 31
};

CivilDate DateOfDay(std::int64_t daysSince1970) {
  const std::int64_t days = daysSince1970 + kDaysFromEraStartTo1970;
  const std::int64_t era = (days >= 0 ? days : days - kDaysPerEra + 1) / kDaysPerEra;
  const std::int64_t dayOfEra = days - era * kDaysPerEra;  // 0 to 146096
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;  // 0 is March
  CivilDate date;
  date.day = static_cast<unsigned>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  date.month = static_cast<unsigned>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  date.year = yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

}  // namespace

std::string ClockText(std::int64_t clockSeconds) {
  std::int64_t days = clockSeconds / kSecondsPerDay;
  std::int64_t secondOfDay = clockSeconds % kSecondsPerDay;
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
    --days;
  }
  const CivilDate date = DateOfDay(days);
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02d:%02d:%02d",
                static_cast<long long>(date.year), date.month, date.day,
                static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                static_cast<int>(secondOfDay % 60));
  return text;
}

}  // namespace mero::host
