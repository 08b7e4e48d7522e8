#pragma once
// A steady millisecond tick that wraps at 32 bits (differences are taken
// unsigned), sleeping, and the wall clock in seconds.

#include <cstdint>

namespace kavesh::platform {

std::uint32_t tick_ms();
void sleep_ms(unsigned milliseconds);
std::int64_t unix_seconds();

}  // namespace kavesh::platform
