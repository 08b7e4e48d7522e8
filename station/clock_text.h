#pragma once
// The one clock every dialog shows, in the table, the log and a device's
// details: local time with its offset from UTC, so that a station's times
// and the record's (kept in UTC) can be set side by side.

#include <cstdint>
#include <string>

namespace kavesh::station {

// "15:03:22 UTC+09:00"
std::string clock_text(std::int64_t unix_seconds);
// "2026-12-16 15:03:22 UTC+09:00"
std::string stamp_text(std::int64_t unix_seconds);
// A record's time ("2026-12-16T06:03:22.000Z") as stamp_text says it; a
// text that is not such a time is shown as it is, made printable.
std::string recorded_time(const std::string& utc_text);

}  // namespace kavesh::station
