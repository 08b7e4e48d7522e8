// The hands-free line as a production line meets it: the simulator plugs 200
// factory-fresh devices in at 10 a second (one, two or three at a moment)
// while kavesh-cli line writes and verifies each; then the same job on an
// empty cable, for its cost while no device is being written. Inside a
// private network namespace.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bench/private_sim.h"

namespace {

constexpr int DEVICES = 200;
// Moments of one, two or three devices at once, 100 ms a device on average.
constexpr int GROUPS[] = {1, 2, 1, 3, 1, 2};

std::string mac_of(int i) {
  char text[18];
  std::snprintf(text, sizeof text, "02:00:00:30:%02x:%02x", (1 + i) >> 8, (1 + i) & 0xff);
  return text;
}

// Returns the path so that the call can stand inside the simulator's argument list. The stream is
// closed on return, so the script is complete before the simulator starts.
std::string plug_script(const std::string& path) {
  std::ofstream out(path);
  int at = 1000;
  for (int i = 0, g = 0; i < DEVICES; ++g) {
    // The minimum trims the last group when fewer devices remain than it asks for. The inner loop
    // advances i, which is why the outer one steps only g.
    const int together = std::min(GROUPS[g % std::size(GROUPS)], DEVICES - i);
    for (int k = 0; k < together; ++k) out << at << " appear " << mac_of(i++) << "\n";
    // The pause grows with the group just written, which holds the average rate. One cycle puts
    // groups at 1000, 1100, 1300, 1400, 1700 and 1800, and the next starts at 2000: ten devices in
    // 1000 ms.
    at += 100 * together;
  }
  return path;
}

double seconds_of(const rusage& used) {
  const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(used.ru_utime) + s(used.ru_stime);
}

// Takes a copy because it sorts. The rank is rounded down: among 200 values, a share of 0.5 gives
// index 99 (from 99.5) and 0.95 gives 189 (from 189.05). No values give -1, and share must lie
// within 0..1.
double percentile(std::vector<double> values, double share) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

struct LineRun {
  double wall = 0;
  double cpu = 0;
  int status = -1;
  std::string output;
};

LineRun run_line(const std::string& dir, std::vector<std::string> args) {
  // Expects line.kfg in dir already; the caller's options follow the fixed ones.
  args.insert(args.begin(), {KAVESH_CLI, "line", dir + "/line.kfg", "--json"});
  LineRun run;
  // Zeroed because run_program fills it only when the program exits normally; otherwise cpu stays
  // 0.
  rusage used{};
  const auto start = std::chrono::steady_clock::now();
  run.status = kavesh::bench::run_program(args, dir + "/verdicts", &used);
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu = seconds_of(used);
  // Read into memory at once, since the next run overwrites the same verdicts file.
  std::ifstream in(dir + "/verdicts");
  std::ostringstream text;
  text << in.rdbuf();
  run.output = text.str();
  return run;
}

// The writes the station's record keeps, per device.
std::map<std::string, int> writes_recorded(const std::string& dir) {
  kavesh::bench::run_program({KAVESH_CLI, "history", "--jsonl"}, dir + "/history");
  std::ifstream in(dir + "/history");
  std::map<std::string, int> writes;
  for (std::string line; std::getline(in, line);) {
    // With exceptions off, a malformed line parses to a discarded value, which is not an object
    // and is skipped below.
    const auto e = nlohmann::json::parse(line, nullptr, false);
    if (e.is_object() && e.value("operation", "") == "write") ++writes[e.value("mac", "")];
  }
  return writes;
}

}  // namespace

int main() {
  using namespace kavesh;
  if (!bench::enter_private_network()) {
    std::fprintf(stderr, "plug_bench needs a network namespace of its own: run it as root or under unshare -rn\n");
    return 2;
  }
  char dir[] = "/tmp/kavesh-plug-bench-XXXXXX";
  if (!mkdtemp(dir)) return 2;
  // Set before the first CLI call, so that every child inherits it and the station's record lands
  // in the temporary folder, where writes_recorded reads it back.
  setenv("XDG_DATA_HOME", dir, 1);
  if (bench::run_program({KAVESH_CLI, "defaults", "--model", "32", "--comment", "line", "-o",
                          std::string(dir) + "/line.kfg"},
                         "/dev/null") != 0)
    return std::fprintf(stderr, "no file\n"), 2;

  auto sim = std::make_unique<bench::Simulator>(
      std::vector<std::string>{"--count", std::to_string(DEVICES), "--address", "127.1.0.1", "--mac", mac_of(0),
                               "--plug-script", plug_script(std::string(dir) + "/plugs")});
  if (!sim->ready()) return std::fprintf(stderr, "kavesh-sim did not start\n"), 2;
  const LineRun line = run_line(dir, {"--count", std::to_string(DEVICES), "--duration", "180", "--set",
                                      "ip=10.30.0.1+"});
  // Stopped and waited for here, because the empty-cable simulator below uses the same address.
  sim.reset();
  std::map<std::string, int> passes;
  std::vector<double> seconds;
  int others = 0;
  std::istringstream verdicts(line.output);
  for (std::string text; std::getline(verdicts, text);) {
    const auto v = nlohmann::json::parse(text, nullptr, false);
    if (!v.is_object() || v.value("verdict", "") != "PASS") {
      ++others;
      continue;
    }
    // Keyed by MAC: a device that passes twice counts once in passes.size() and shows up in
    // more_than_once, while seconds gets an entry for each PASS line.
    ++passes[v.value("mac", "")];
    seconds.push_back(v.value("seconds", -1.0));
  }
  const std::map<std::string, int> writes = writes_recorded(dir);
  // Counts devices, not surplus entries: counts of 1, 2 and 3 give 2.
  const auto more_than_once = [](const std::map<std::string, int>& counts) {
    return std::count_if(counts.begin(), counts.end(), [](const auto& c) { return c.second > 1; });
  };

  // The same job on a cable where nothing appears.
  auto empty = std::make_unique<bench::Simulator>(
      std::vector<std::string>{"--count", "1", "--address", "127.1.0.1", "--plug-every", "86400000"});
  const LineRun idle = run_line(dir, {"--duration", "20", "--set", "ip=10.31.0.1+"});
  empty.reset();
  // Both runs' figures and the history are in memory by now, so the folder can go.
  std::system((std::string("rm -rf ") + dir).c_str());

  std::printf("The hands-free line: %d factory-fresh devices plugged in at 10 a second, written with --verify\n",
              DEVICES);
  std::printf("  PASS: %zu devices (goal %d), %ld more than once, %d other verdicts; writes recorded: %zu devices, "
              "%ld more than once\n",
              passes.size(), DEVICES, static_cast<long>(more_than_once(passes)), others, writes.size(),
              static_cast<long>(more_than_once(writes)));
  std::printf("  from a device's first answer to its verdict: median %.2f s (goal 1.0), 95th percentile %.2f s "
              "(goal 2.0)\n",
              percentile(seconds, 0.5), percentile(seconds, 0.95));
  std::printf("  the job: %.1f s, %.1f s of CPU (exit %d)\n", line.wall, line.cpu, line.status);
  // CPU time over wall time: 0.6 s of CPU in 20 s would print as 3.0 %.
  std::printf("  on an empty cable: %.1f s of CPU in %.1f s, %.1f %% of one core (goal under 5 %%)\n", idle.cpu,
              idle.wall, 100.0 * idle.cpu / idle.wall);
  // Success needs a clean exit of the line and a PASS from 200 distinct devices. Timings, repeated
  // writes and other verdicts are printed but do not change the status.
  return line.status == 0 && static_cast<int>(passes.size()) == DEVICES ? 0 : 1;
}
