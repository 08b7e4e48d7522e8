// kavesh-sim as a program: its usage errors, its help, its refusal of a
// device address that another simulator serves, and its devices plugged in
// and unplugged on a schedule (inside the test's own network namespace).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_runner.h"
#include "tests/common/temp_dir.h"
#include "tests/net/private_network.h"

namespace kavesh {
namespace {

// A simulator that does not refuse would serve until stopped: this long at most.
const std::string SIM = "timeout 20 " KAVESH_SIM;

TEST(SimProgram, EveryUsageErrorExitsTwo) {
  const test::TempDir temp;
  for (const char* args : {"--count 0", "--bogus", "--firmware 1 2", "--result 300", "--quiet --log-bytes",
                           "--password-file /nonexistent/pw", "--plug-every 0", "--plug-at-once 2",
                           "--plug-every 100 --plug-script /dev/null", "--plug-script /nonexistent/script"}) {
    SCOPED_TRACE(args);
    const test::CliOutcome run = test::run_program(temp, SIM, args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err.rfind("kavesh-sim: ", 0), 0u) << run.err;
  }
}

TEST(SimProgram, HelpFitsEightyColumnsAndNamesTheProgram) {
  const test::TempDir temp;
  const test::CliOutcome help = test::run_program(temp, SIM, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("kavesh-sim: simulated device servers.", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("Usage: kavesh-sim [OPTIONS]"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find(KAVESH_SIM), std::string::npos) << "not the path it was started by";
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(SimProgram, AnAddressServedAlreadyIsRefused) {
  const test::TempDir temp;
  test::SimProcess first({"--count", "2", "--address", "127.0.0.10"}, nullptr);
  ASSERT_TRUE(first.ready());
  const test::CliOutcome second = test::run_program(temp, SIM, "--quiet --address 127.0.0.11");
  EXPECT_EQ(second.status, 1) << second.err;
  EXPECT_EQ(second.err,
            "kavesh-sim: 127.0.0.11 port 50005 is taken (another simulator serves it): "
            "[98] Address already in use\n");
  EXPECT_EQ(second.out, "");
  // Other addresses on the same ports are a simulator's of their own.
  test::SimProcess beside({"--address", "127.0.0.12"}, nullptr);
  EXPECT_TRUE(beside.ready());
  // An address this host does not have is not said to be taken.
  const test::CliOutcome foreign = test::run_program(temp, SIM, "--quiet --address 192.0.2.1");
  EXPECT_EQ(foreign.status, 1);
  EXPECT_EQ(foreign.err, "kavesh-sim: 192.0.2.1 port 50005 cannot be served: [99] Cannot assign requested address\n");
}

// Two sockets a device: a fleet larger than a shell's usual limit of open
// files starts all the same, up to what the system allows.
TEST(SimProgram, AFleetNeedsNoRaisedLimitOfOpenFiles) {
  const test::TempDir temp;
  const test::CliOutcome run =
      test::run_program(temp, "ulimit -Sn 256; timeout 3 " KAVESH_SIM, "--count 300 --address 127.0.0.10 --quiet");
  EXPECT_NE(run.out.find("ready with 300 device(s)"), std::string::npos) << run.out << run.err;
}

using MacList = std::vector<std::string>;

void write_plug_script(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Whether the simulator's log says `text` before a deadline generous enough
// for a shared, slow machine.
bool sim_log_says(const test::SimProcess& sim, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (sim.log().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The hardware addresses kavesh-cli finds on loopback (with `args`), in order.
MacList macs_found(const test::TempDir& temp, const std::string& args = "") {
  const test::CliOutcome run = test::run_cli(temp, "search --json " + args);
  const nlohmann::json doc = nlohmann::json::parse(run.out, nullptr, false);
  MacList macs;
  if (doc.is_discarded()) return {"unreadable: " + run.out + run.err};
  for (const nlohmann::json& d : doc["devices"]) macs.push_back(d["mac"]);
  std::sort(macs.begin(), macs.end());
  return macs;
}

// A line plugging units in two at a time, 8 s apart: none answers before its
// step, neither to a broadcast nor to its own address; both of a step answer
// from the moment the first of them is logged. (A check made after the next
// step came, on a slow machine, proves nothing and is left out.)
TEST(SimProgram, DevicesAppearOnTheLinesSchedule) {
  const test::TempDir temp;
  test::SimProcess line({"--count", "3", "--address", "127.0.0.10", "--plug-every", "8000", "--plug-at-once", "2"},
                        nullptr, temp.path("sim.log"));
  ASSERT_TRUE(line.ready());
  EXPECT_EQ(macs_found(temp), MacList{});
  ASSERT_EQ(line.log().find("plugged in"), std::string::npos) << "the search outlasted the first step";

  ASSERT_TRUE(sim_log_says(line, "kavesh-sim: plugged in 02:00:00:00:00:01 at ")) << line.log();
  const MacList first_step = macs_found(temp, "--expect 2");
  const MacList third_alone = macs_found(temp, "--ip 127.0.0.12");
  if (line.log().find("plugged in 02:00:00:00:00:03") == std::string::npos) {
    EXPECT_EQ(first_step, (MacList{"02:00:00:00:00:01", "02:00:00:00:00:02"}));
    EXPECT_EQ(third_alone, MacList{});
  }

  ASSERT_TRUE(sim_log_says(line, "kavesh-sim: plugged in 02:00:00:00:00:03 at ")) << line.log();
  EXPECT_EQ(macs_found(temp), (MacList{"02:00:00:00:00:01", "02:00:00:00:00:02", "02:00:00:00:00:03"}));
  EXPECT_EQ(macs_found(temp, "--ip 127.0.0.12"), MacList{"02:00:00:00:00:03"});
}

// A unit unplugged and plugged in again is the same unit: it holds what it
// was written; while it is away it answers nothing, and a unit the script
// never names stays on the cable throughout. Lines come in any order.
TEST(SimProgram, ARepluggedDeviceKeepsItsWrittenEnvironment) {
  const test::TempDir temp;
  const std::string script = temp.path("plug.txt");
  write_plug_script(script,
                    "# the first unit goes away for a while\n"
                    "15000 appear 02:00:00:00:00:01\n"
                    "\n"
                    "8000   disappear\t02-00-00-00-00-01   # taken off the line\r\n");
  test::SimProcess line({"--count", "2", "--address", "127.0.0.10", "--plug-script", script}, nullptr,
                        temp.path("sim.log"));
  ASSERT_TRUE(line.ready());
  const std::string environment = temp.path("kept.kfg");
  ASSERT_EQ(test::run_cli(temp, "defaults --model 32 --comment kept -o " + environment).status, 0);
  const test::CliOutcome written = test::run_cli(temp, "write " + environment + " --mac 02:00:00:00:00:01 --yes");
  ASSERT_EQ(written.status, 0) << written.out << written.err;

  ASSERT_TRUE(sim_log_says(line, "kavesh-sim: unplugged 02:00:00:00:00:01 at ")) << line.log();
  const MacList away = macs_found(temp);
  if (line.log().find("plugged in 02:00:00:00:00:01") == std::string::npos) {
    EXPECT_EQ(away, MacList{"02:00:00:00:00:02"});
  }

  ASSERT_TRUE(sim_log_says(line, "kavesh-sim: plugged in 02:00:00:00:00:01 at ")) << line.log();
  const test::CliOutcome back = test::run_cli(temp, "search --ip 127.0.0.10 --json");
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(nlohmann::json::parse(back.out)["devices"][0]["comment"], "kept");
  EXPECT_EQ(macs_found(temp), (MacList{"02:00:00:00:00:01", "02:00:00:00:00:02"}));
}

TEST(SimProgram, AScriptThatDoesNotReadIsAUsageErrorNamingItsLine) {
  const test::TempDir temp;
  const std::string script = temp.path("plug.txt");
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string fine = "# a line\n\n100 appear 02:00:00:00:00:01\n";
  const std::string bad_time = "the time is not a whole number of milliseconds up to 4294967295";
  const std::string fields = " fields (MS appear|disappear MAC)";
  for (const Case& c : std::vector<Case>{
           {fine + "soon appear 02:00:00:00:00:01\n", ":4: " + bad_time},
           {"-5 appear 02:00:00:00:00:01", ":1: " + bad_time},
           {"4294967296 appear 02:00:00:00:00:01", ":1: " + bad_time},
           {fine + "200 vanish 02:00:00:00:00:01\n", ":4: the second field is neither appear nor disappear"},
           {fine + "200 appear 02:00:00:00:00:02\n",
            ":4: no device of the fleet has the hardware address 02:00:00:00:00:02"},
           {"200 appear 02:00:00:00:00:zz", ":1: the third field is not a hardware address"},
           {fine + "200 appear 02:00:00:00:00:01 now\n", ":4: too many" + fields},
           {"200 appear", ":1: too few" + fields},
           {std::string(2 << 20, '#'), ": longer than a mebibyte"}}) {
    SCOPED_TRACE(c.error);
    write_plug_script(script, c.text);
    const test::CliOutcome run = test::run_program(temp, SIM, "--quiet --plug-script " + script);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "kavesh-sim: " + script + c.error + "\n");
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace kavesh
