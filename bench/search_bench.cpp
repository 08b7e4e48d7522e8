// A broadcast search of 256 simulated devices inside a private network
// namespace: how many are found, how long it takes against its bound, and the
// search's peak memory; then kavesh-cli's peak memory on 4096 devices.
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "bench/private_sim.h"

#include "kavesh/clock.h"
#include "kavesh/device_library.h"
#include "protocol/discovery.h"
#include "tests/common/process_state.h"

using namespace kavesh::detail;

namespace {

// The first fleet's size is passed to the simulator, printed as the expected count and compared
// with the rows found for the exit status, so these uses stay in step through this one name.
constexpr int DEVICES = 256;
constexpr int LARGE_FLEET = 4096;

// Runs kavesh-cli with `args`, its output to `output`; its peak resident
// memory in KiB, or -1.
long cli_peak_kib(std::vector<std::string> args, const std::string& output) {
  // The program's path becomes the first word of the argument list, ahead of its subcommand.
  args.insert(args.begin(), KAVESH_CLI);
  rusage usage{};
  // Linux gives ru_maxrss in KiB. A run with a nonzero status yields -1 whatever memory it used,
  // and main's test for a value above 0 then fails the benchmark.
  return kavesh::bench::run_program(args, output, &usage) == 0 ? usage.ru_maxrss : -1;
}

// How often `word` stands in the file at `path`.
int count_of(const char* path, const std::string& word) {
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int count = 0;
  // Each search starts one character past the last hit, so the loop moves on and ends at npos. A
  // file that cannot be read leaves the text empty and the count 0.
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

}  // namespace

int main() {
  using namespace kavesh;
  // The namespace comes before the simulator and the search, which would otherwise run in the
  // host's network. Status 2 means that the benchmark could not run; 1 means that a checked result
  // was missed.
  if (!bench::enter_private_network()) {
    std::fprintf(stderr, "search_bench needs a network namespace of its own: run it as root or under unshare -rn\n");
    return 2;
  }
  // A unique_ptr lets reset() end this fleet before the next one starts with other arguments.
  auto sim = std::make_unique<bench::Simulator>(
      std::vector<std::string>{"--count", std::to_string(DEVICES), "--address", "127.0.0.10"});
  if (!sim->ready()) return std::fprintf(stderr, "kavesh-sim did not start\n"), 2;
  int error = 0;
  const std::uint32_t start = platform::tick_ms();
  // This search runs before set_search_ending is first called below, so it shows the library's
  // default ending.
  const int result = SearchAllDevices(0, error);
  // The difference is unsigned, so it stays right even if the tick counter wraps between the two
  // readings.
  const std::uint32_t elapsed = platform::tick_ms() - start;
  sim.reset();
  rusage usage{};
  // ru_maxrss is a high-water mark of the whole process, so it is read before the later searches
  // can raise it.
  getrusage(RUSAGE_SELF, &usage);
  const double bound = (COLLECT_MS + WAIT_SECONDS * 1000) * 1.1;
  std::printf("broadcast search of %d simulated devices (result %d, error %d)\n", DEVICES, result, error);
  std::printf("  found / expected:      %d / %d\n", device_row_count(process_devices()), DEVICES);
  std::printf("  elapsed / bound:       %u ms / %.0f ms = %.2f (goal <= 1.0)\n", elapsed, bound, elapsed / bound);
  std::printf("  peak memory (RSS):     %.1f MiB (goal < 64 MiB)\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  // The count is saved for the exit status now, because the searches below fill the same
  // process-wide table.
  const int found = device_row_count(process_devices());

  // The same fleet with a search that ends when the answers do, and with 5 %
  // of the answers lost and the request repeated.
  const double protocol_bound = COLLECT_MS + WAIT_SECONDS * 1000;
  int settled_found = 0, lossy_found = 0;
  std::uint32_t settled_ms = 0;
  for (const bool lossy : {false, true}) {
    std::vector<std::string> args = {"--count", std::to_string(DEVICES), "--address", "127.0.0.10"};
    // The fixed seed keeps the simulated losses comparable between runs.
    if (lossy) args.insert(args.end(), {"--drop", "0.05", "--seed", "11"});
    sim = std::make_unique<bench::Simulator>(args);
    if (!sim->ready()) return std::fprintf(stderr, "kavesh-sim did not start\n"), 2;
    // Both passes end 150 ms after the last answer; only the lossy one asks for three repeats.
    process_library().set_search_ending({.settle_ms = 150, .repeat = lossy ? 3 : 0});
    const std::uint32_t settle_start = platform::tick_ms();
    SearchAllDevices(0, error);
    (lossy ? lossy_found : settled_found) = device_row_count(process_devices());
    if (!lossy) settled_ms = platform::tick_ms() - settle_start;
    sim.reset();
  }
  std::printf("the same search ending 150 ms after the last answer (--settle 150)\n");
  std::printf("  found / expected:      %d / %d\n", settled_found, DEVICES);
  std::printf("  elapsed / protocol's bound: %u ms / %.0f ms = %.2f (goal <= 0.15)\n", settled_ms, protocol_bound,
              settled_ms / protocol_bound);
  std::printf("  with 5 %% of answers lost and --repeat 3: %d / %d found (goal >= 255)\n", lossy_found, DEVICES);

  sim = std::make_unique<bench::Simulator>(std::vector<std::string>{
      "--count", std::to_string(LARGE_FLEET), "--address", "127.1.0.1", "--mac", "02:00:00:10:00:01"});
  if (!sim->ready()) return std::fprintf(stderr, "kavesh-sim did not start\n"), 2;
  char output[] = "/tmp/kavesh-search-bench-XXXXXX";
  // mkstemp replaces the X's in place and creates the file. Only the name is needed afterwards, so
  // its descriptor is closed.
  close(mkstemp(output));
  // The large search runs as a program of its own, so its peak leaves out this process's memory.
  const long large_kib = cli_peak_kib({"search", "--table-rows", std::to_string(LARGE_FLEET), "--settle", "300",
                                       "--expect", std::to_string(LARGE_FLEET), "--json"},
                                      output);
  sim.reset();
  const int large_found = count_of(output, "\"mac\"");
  unlink(output);
  std::printf("kavesh-cli search --json of %d simulated devices\n", LARGE_FLEET);
  std::printf("  found / expected:      %d / %d\n", large_found, LARGE_FLEET);
  std::printf("  peak memory (RSS):     %.1f MiB (goal < 64 MiB)\n", static_cast<double>(large_kib) / 1024.0);
  // The exit status rests on the two loss-free counts and on the command's memory, below 64 * 1024
  // = 65536 KiB. The timings and the lossy count are only printed.
  return found == DEVICES && settled_found == DEVICES && large_kib > 0 && large_kib < 64 * 1024 ? 0 : 1;
}
