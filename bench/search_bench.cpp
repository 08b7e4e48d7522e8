// A broadcast search of 256 simulated devices inside a private network
// namespace: how many are found, how long it takes against its bound, and the
// search's peak memory.
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "protocol/discovery.h"

namespace {

constexpr int DEVICES = 256;

bool enter_private_network() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  return std::system("ip link set lo up") == 0;
}

pid_t start_simulator() {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(ready[1], STDOUT_FILENO);
    execl(KAVESH_SIM, KAVESH_SIM, "--count", std::to_string(DEVICES).c_str(), "--address", "127.0.0.10", "--quiet",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  char line[128] = {};
  FILE* in = fdopen(ready[0], "r");
  const bool ok = in && std::fgets(line, sizeof line, in);
  if (in) fclose(in);
  return ok ? pid : -1;
}

}  // namespace

int main() {
  using namespace kavesh;
  if (!enter_private_network()) {
    std::fprintf(stderr, "search_bench needs a network namespace of its own: run it as root or under unshare -rn\n");
    return 2;
  }
  const pid_t sim = start_simulator();
  if (sim < 0) return std::fprintf(stderr, "kavesh-sim did not start\n"), 2;
  int error = 0;
  const std::uint32_t start = platform::tick_ms();
  const int result = SearchAllDevices(0, error);
  const std::uint32_t elapsed = platform::tick_ms() - start;
  kill(sim, SIGTERM);
  waitpid(sim, nullptr, 0);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double bound = (COLLECT_MS + WAIT_SECONDS * 1000) * 1.1;
  std::printf("broadcast search of %d simulated devices (result %d, error %d)\n", DEVICES, result, error);
  std::printf("  found / expected:      %d / %d\n", device_row_count(), DEVICES);
  std::printf("  elapsed / bound:       %u ms / %.0f ms = %.2f (goal <= 1.0)\n", elapsed, bound, elapsed / bound);
  std::printf("  peak memory (RSS):     %.1f MiB (goal < 64 MiB)\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return device_row_count() == DEVICES ? 0 : 1;
}
