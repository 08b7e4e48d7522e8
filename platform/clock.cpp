#include "kavesh/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace kavesh::platform {
namespace {

// A moment in calendar fields, in local time or in universal time.
std::tm calendar_at(std::time_t now, bool local) {
  std::tm fields{};
#ifdef _WIN32
  if (local) localtime_s(&fields, &now);
  else gmtime_s(&fields, &now);
#else
  if (local) localtime_r(&now, &fields);
  else gmtime_r(&now, &fields);
#endif
  return fields;
}

}  // namespace

std::uint32_t tick_ms() {
  const auto since_boot = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_boot).count());
}

void sleep_ms(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

std::int64_t unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::tm local_time_now() { return calendar_at(std::time(nullptr), true); }

std::tm utc_time_now() { return calendar_at(std::time(nullptr), false); }

std::tm local_time_at(std::int64_t seconds) { return calendar_at(static_cast<std::time_t>(seconds), true); }

std::tm utc_time_at(std::int64_t seconds) { return calendar_at(static_cast<std::time_t>(seconds), false); }

}  // namespace kavesh::platform
