/*
 * Retries try_take every 20 ms until it gives anything but EBUSY or the wait runs out.
 */
#include "platform/ports_lock.h"

#include <cerrno>

#include "kavesh/clock.h"

namespace kavesh::platform {
namespace {

constexpr unsigned RETRY_MS = 20;

}  // namespace

int PortsLock::acquire(int wait_ms, const std::function<void()>& on_wait) {
  if (held()) return 0;
  const std::uint32_t start = tick_ms();
  bool waited = false;
  for (;;) {
    const int error = try_take();
    if (error != EBUSY) return error;
    // Checked after an attempt, so a `wait_ms` of 0 tries once and never runs `on_wait`.
    if (static_cast<int>(tick_ms() - start) >= wait_ms) return ETIMEDOUT;
    if (!waited && on_wait) on_wait();
    waited = true;
    sleep_ms(RETRY_MS);
  }
}

}  // namespace kavesh::platform
