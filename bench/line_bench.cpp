// The production line's cost of verification: kavesh-cli provision of 200
// simulated devices with --verify beside write --all without it, in one run,
// inside a private network namespace.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/private_sim.h"

namespace {

constexpr int DEVICES = 200;

// Runs kavesh-cli with `args` (its output to /dev/null): seconds taken, or -1
// when it did not succeed.
double timed_cli(std::vector<std::string> args) {
  const auto start = std::chrono::steady_clock::now();
  args.insert(args.begin(), KAVESH_CLI);
  if (kavesh::bench::run_program(args, "/dev/null") != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string mac_of(int i) {
  // Room for 17 characters and the terminator. i + 1 is split over the last two bytes: 0 ends in
  // 00:01, 199 in 00:c8 and 255 in 01:00.
  char text[18];
  std::snprintf(text, sizeof text, "02:00:00:20:%02x:%02x", (1 + i) >> 8, (1 + i) & 0xff);
  return text;
}

}  // namespace

int main() {
  using namespace kavesh;
  // This comes before any child is started, because the simulator and the CLI inherit the
  // namespace from this process.
  if (!bench::enter_private_network()) {
    std::fprintf(stderr, "line_bench needs a network namespace of its own: run it as root or under unshare -rn\n");
    return 2;
  }
  // A writable array, since mkdtemp replaces the X's in place.
  char dir[] = "/tmp/kavesh-line-bench-XXXXXX";
  if (!mkdtemp(dir)) return 2;
  const std::string file = std::string(dir) + "/line.kfg", manifest = std::string(dir) + "/line.csv";
  if (timed_cli({"defaults", "--model", "32", "-o", file}) < 0) return std::fprintf(stderr, "no file\n"), 2;
  {
    // The enclosing block closes the stream, and so flushes the manifest, before provision reads
    // it.
    std::ofstream out(manifest);
    out << "mac,ip,mask,comment\n";
    for (int i = 0; i < DEVICES; ++i)
      out << mac_of(i) << ",10.20." << i / 200 << "." << 1 + i % 200 << ",255.255.0.0,seat " << i + 1 << "\n";
  }
  auto sim = std::make_unique<bench::Simulator>(std::vector<std::string>{
      "--count", std::to_string(DEVICES), "--address", "127.1.0.1", "--mac", mac_of(0)});
  if (!sim->ready()) return std::fprintf(stderr, "kavesh-sim did not start\n"), 2;
  // Both commands run against the same simulator with the same --settle value, so the search
  // weighs alike on each side of the ratio.
  const double plain = timed_cli({"write", file, "--all", "--same-address", "--expect", std::to_string(DEVICES),
                                  "--settle", "300", "--progress", "none", "--yes"});
  const double verified = timed_cli({"provision", manifest, "--file", file, "--verify", "--settle", "300", "--progress", "none", "--yes"});
  sim.reset();
  // Both files go first, as rmdir removes only an empty directory.
  std::remove(file.c_str());
  std::remove(manifest.c_str());
  rmdir(dir);
  std::printf("%d simulated devices, each command with its search (--settle 300)\n", DEVICES);
  std::printf("  write --all, no verification:          %.2f s, %.0f devices/s\n", plain, DEVICES / plain);
  std::printf("  provision, per-device values, --verify: %.2f s, %.0f devices/s\n", verified, DEVICES / verified);
  std::printf("  provision --verify time / write --all time: %.2f (goal well under 2)\n", verified / plain);
  // timed_cli returns -1 on failure, so a failed command ends in exit status 1; the ratio's goal
  // does not affect it.
  return plain > 0 && verified > 0 ? 0 : 1;
}
