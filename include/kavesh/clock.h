#pragma once
// A steady millisecond tick that wraps at 32 bits (differences are taken
// unsigned), sleeping, and the wall clock in seconds and as local time.

#include <cstdint>
#include <ctime>

namespace kavesh::platform {

std::uint32_t tick_ms();
void sleep_ms(unsigned milliseconds);
std::int64_t unix_seconds();
// The wall clock broken down in the local time zone (file stamps), and in UTC (records).
std::tm local_time_now();
std::tm utc_time_now();
// A moment given in seconds since 1970 (UTC), broken down likewise.
std::tm local_time_at(std::int64_t seconds);
std::tm utc_time_at(std::int64_t seconds);

}  // namespace kavesh::platform
