/*
 * Turns moments into local clock text that carries its own UTC offset. One helper serves both
 * directions: given local fields it leads to the offset, given a record's UTC fields it yields the
 * moment itself. stamp_text() puts the date before clock_text(), and recorded_time() ends in
 * stamp_text() for a time it can read.
 */
#include "station/clock_text.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "kavesh/clock.h"
#include "kavesh/device_summary.h"
#include "record/event.h"

namespace kavesh::station {
namespace {

// The calendar fields read as if they were UTC: the difference from the
// moment itself is the local offset, whatever the platform names its zones.
std::int64_t seconds_as_utc(const std::tm& fields) {
  using namespace std::chrono;
  // std::tm counts years from 1900 and months from 0.
  const sys_days day = year{fields.tm_year + 1900} / month{static_cast<unsigned>(fields.tm_mon + 1)} /
                       static_cast<unsigned>(fields.tm_mday);
  return day.time_since_epoch().count() * 86400LL + fields.tm_hour * 3600LL + fields.tm_min * 60LL + fields.tm_sec;
}

std::string zone_text(std::int64_t unix_seconds, const std::tm& local) {
  // Local 15:03:22 for 06:03:22 UTC is 32400 seconds ahead, so 540 minutes, shown as UTC+09:00.
  const long long offset_minutes = (seconds_as_utc(local) - unix_seconds) / 60;
  // The sign is printed apart: -210 minutes gives size 210 and the text UTC-03:30.
  const long long size = std::llabs(offset_minutes) % (24 * 60);
  char text[32];
  std::snprintf(text, sizeof text, "UTC%c%02lld:%02lld", offset_minutes < 0 ? '-' : '+', size / 60, size % 60);
  return text;
}

}  // namespace

std::string clock_text(std::int64_t unix_seconds) {
  const std::tm local = platform::local_time_at(unix_seconds);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text + (" " + zone_text(unix_seconds, local));
}

std::string stamp_text(std::int64_t unix_seconds) {
  const std::tm local = platform::local_time_at(unix_seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d ", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return text + clock_text(unix_seconds);
}

std::string recorded_time(const std::string& utc_text) {
  std::string normal;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The fields are read only from a text that normalise_time() accepted, and all six must be
  // found.
  if (!record::normalise_time(utc_text, normal) ||
      std::sscanf(normal.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &year, &month, &day, &hour, &minute, &second) != 6)
    return printable_text(utc_text);
  std::tm fields{};
  fields.tm_year = year - 1900, fields.tm_mon = month - 1, fields.tm_mday = day;
  fields.tm_hour = hour, fields.tm_min = minute, fields.tm_sec = second;
  return stamp_text(seconds_as_utc(fields));
}

}  // namespace kavesh::station
