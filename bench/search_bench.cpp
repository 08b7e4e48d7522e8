// A broadcast search of 256 simulated devices inside a private network
// namespace: how many are found, how long it takes against its bound, and the
// search's peak memory.
#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/private_sim.h"

#include "platform/clock.h"
#include "protocol/discovery.h"

namespace {

constexpr int DEVICES = 256;

}  // namespace

int main() {
  using namespace kavesh;
  if (!bench::enter_private_network()) {
    std::fprintf(stderr, "search_bench needs a network namespace of its own: run it as root or under unshare -rn\n");
    return 2;
  }
  auto sim = std::make_unique<bench::Simulator>(
      std::vector<std::string>{"--count", std::to_string(DEVICES), "--address", "127.0.0.10"});
  if (!sim->ready()) return std::fprintf(stderr, "kavesh-sim did not start\n"), 2;
  int error = 0;
  const std::uint32_t start = platform::tick_ms();
  const int result = SearchAllDevices(0, error);
  const std::uint32_t elapsed = platform::tick_ms() - start;
  sim.reset();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double bound = (COLLECT_MS + WAIT_SECONDS * 1000) * 1.1;
  std::printf("broadcast search of %d simulated devices (result %d, error %d)\n", DEVICES, result, error);
  std::printf("  found / expected:      %d / %d\n", device_row_count(), DEVICES);
  std::printf("  elapsed / bound:       %u ms / %.0f ms = %.2f (goal <= 1.0)\n", elapsed, bound, elapsed / bound);
  std::printf("  peak memory (RSS):     %.1f MiB (goal < 64 MiB)\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return device_row_count() == DEVICES ? 0 : 1;
}
