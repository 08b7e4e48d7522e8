// The hands-free line on a plant floor: kavesh-cli line writes each device
// that appears once, with its own values, and says PASS, FAIL or SKIPPED;
// each verdict checked against what the device holds afterwards and what the
// station's record keeps.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "tests/cli/cli_runner.h"
#include "tests/net/floor.h"

namespace kavesh {
namespace {

using nlohmann::json;

// Three factory-fresh devices behind eth2, beside the floor's two devices
// there that hold the settings of "line 2".
constexpr const char* FRESH_FIRST_MAC = "02:00:00:02:01:01";
// The leading space lets this be appended straight after another argument. The adapter is named by
// the station's own address on it, so a line run searches eth2's cable and the devices behind the
// other adapter stay out of the verdict counts.
const std::string ETH2 = " --interface 198.18.2.1";

// Each test gets a new fixture object, hence a network, a scratch directory and a station's record
// of its own. Within one test all commands share that record, which is how a second job can know
// what the first one did. A test adds devices, runs one or more jobs through `line`, then compares
// the printed verdicts with what the devices answer and, in some tests, with the history.
class HandsFreeLine : public ::testing::Test {
 protected:
  // A fatal failure here keeps gtest from running the test body, so no job starts on a floor that
  // is not ready or without its file. The comment "line product" marks a written device wherever a
  // test sets no comment of its own.
  void SetUp() override {
    ASSERT_TRUE(floor_.ready());
    ASSERT_EQ(cli("defaults --model 32 --comment 'line product' -o " + file_).status, 0);
  }
  // `env` comes before the variable, so it may hold whole shell commands ended by a semicolon; the
  // variable then still belongs to the command itself.
  test::CliOutcome cli(const std::string& args, const std::string& env = "") {
    return test::run_cli(temp_, args, env + " XDG_DATA_HOME=" + temp_.path("data"));
  }
  // With a count above one the hardware addresses run on from `first_mac`, which `mac_number`
  // counts on: three devices end in 01, 02 and 03. Two calls that both leave `first_mac` at its
  // default make two hosts with the same hardware address.
  test::SimProcess& fresh_devices(int count, const std::string& first_address, std::vector<std::string> args = {},
                                  const std::string& first_mac = FRESH_FIRST_MAC) {
    args.insert(args.begin(), {"--mac", first_mac});
    test::SimProcess& sim = floor_.lab.add_devices(2, first_address, 24, count, args);
    // EXPECT and not ASSERT, because a gtest ASSERT can only be used in a function that returns
    // nothing.
    EXPECT_TRUE(sim.ready());
    return sim;
  }
  // The verdicts a line run printed, one JSON line each, by hardware address.
  struct Run {
    test::CliOutcome outcome;
    // A device can have several verdicts in one run, after a retry or a replug. Entries with equal
    // keys keep the order they were inserted in, so `lower_bound` finds the oldest.
    std::multimap<std::string, json> verdicts;
    std::string said;  // standard error, and the message of a failure's document
    std::size_t count(const std::string& mac, const std::string& verdict) const {
      std::size_t n = 0;
      // The map is const here, and looking up a missing key in a const JSON object is undefined;
      // `line` stores only documents that have a verdict, which makes this lookup valid.
      for (auto [at, end] = verdicts.equal_range(mac); at != end; ++at) n += at->second["verdict"] == verdict;
      return n;
    }
  };
  // Runs one job to its end and sorts what it printed: documents with a verdict go into the map,
  // the message of any other document is added to `said`. A test can thus look for a reason in one
  // place, whichever way it was given.
  Run line(const std::string& args, const std::string& env = "") {
    Run run{cli("line " + file_ + ETH2 + " --json --interval 200 " + args, env), {}, {}};
    run.said = run.outcome.err;
    std::istringstream lines(run.outcome.out);
    for (std::string text; std::getline(lines, text);) {
      // The last argument turns exceptions off: a line that is no JSON becomes a discarded value,
      // which fails the next expectation with its text and matches neither branch below, so the
      // remaining lines are still read.
      const json v = json::parse(text, nullptr, false);
      EXPECT_TRUE(v.is_object()) << text;
      if (v.contains("verdict")) run.verdicts.emplace(v["mac"].get<std::string>(), v);
      else if (v.contains("message")) run.said += v["message"].get<std::string>();
    }
    return run;
  }
  // Asks the device afresh with `show`, so that a check rests on the device's own answer and not
  // on the verdict under test.
  json device_record(const std::string& mac) {
    const auto shown = cli("show --mac " + mac + " --json");
    EXPECT_EQ(shown.status, 0) << shown.err;
    return json::parse(shown.out, nullptr, false)["record"];
  }
  // The events of `operation` the station's record keeps, of one device when `mac` is given.
  std::vector<json> recorded(const std::string& operation, const std::string& mac = "") {
    // Uses the same data directory as the jobs, so the answer spans every job the test has run so
    // far.
    const auto history = cli("history --json");
    std::vector<json> events;
    const json doc = json::parse(history.out, nullptr, false);
    EXPECT_TRUE(doc.contains("events")) << history.out << history.err;
    // EXPECT does not leave the function, and `doc` is const, so the lookup below must not be
    // reached without the key.
    if (!doc.contains("events")) return events;
    for (const json& e : doc["events"])
      if (e["operation"] == operation && (mac.empty() || e["mac"] == mac)) events.push_back(e);
    return events;
  }

  test::TempDir temp_;
  test::Floor floor_;
  // Built from `temp_`. Members are initialised in the order they are declared, so this one has to
  // stay below it.
  std::string file_ = temp_.path("line.kfg");
};

// One digit follows a fixed zero, so `n` must stay within 1 to 9; 10 would give a last part of
// three digits.
std::string mac_number(int n) { return "02:00:00:02:01:0" + std::to_string(n); }

TEST_F(HandsFreeLine, EachFreshDeviceIsWrittenOnceWithTheNextAddressAndTheOthersAreSkipped) {
  fresh_devices(3, "198.18.2.60");
  // The placeholder is replaced whole, its # included: the second device gets "unit 2" and the
  // pool's second address, .101.
  const Run run = line("--duration 4 --set ip=198.18.2.100+ --set 'comment=unit #{n}'");
  ASSERT_EQ(run.outcome.status, 0) << run.outcome.err;
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const std::string mac = mac_number(n);
    EXPECT_EQ(run.count(mac, "PASS"), 1u) << "written once in 4 s of searches: " << run.outcome.out;
    // Takes in verdicts of every kind, so the PASS has no FAIL or SKIPPED beside it.
    EXPECT_EQ(run.verdicts.count(mac), 1u);
    const json record = device_record(mac);
    EXPECT_EQ(record["ip_address"], "198.18.2.10" + std::to_string(n - 1)) << "hardware-address order";
    EXPECT_EQ(record["comment"], "unit " + std::to_string(n));
    EXPECT_EQ(run.verdicts.find(mac)->second["address"], "198.18.2.10" + std::to_string(n - 1));
  }
  for (const std::string mac : {"02:00:00:02:00:01", "02:00:00:02:00:02"}) {
    EXPECT_EQ(run.count(mac, "SKIPPED"), 1u) << "said once, not at every search: " << run.outcome.out;
    EXPECT_NE(run.verdicts.find(mac)->second["reason"].get<std::string>().find("factory-fresh"), std::string::npos);
    EXPECT_EQ(device_record(mac)["comment"], "line 2") << "never written";
  }
  EXPECT_NE(run.outcome.err.find("3 passed, 0 failed, 2 skipped"), std::string::npos) << run.outcome.err;

  // Every verdict is an event of the job's run, and a second job gives the
  // next device an address no earlier device was given.
  const std::vector<json> verdicts = recorded("verdict");
  // Three PASS and two SKIPPED. ASSERT, because `front()` of an empty list is undefined.
  ASSERT_EQ(verdicts.size(), 5u);
  for (const json& e : verdicts) EXPECT_EQ(e["run_id"], verdicts.front()["run_id"]);
  fresh_devices(1, "198.18.2.70", {}, "02:00:00:02:02:01");
  // The pool starts at .100 again, yet .103 is expected: .100 to .102 went to the three devices of
  // the first job. The count of one ends the job; the duration is its upper limit.
  const Run second = line("--count 1 --duration 30 --set ip=198.18.2.100+");
  EXPECT_EQ(second.count("02:00:00:02:02:01", "PASS"), 1u) << second.outcome.out;
  EXPECT_EQ(device_record("02:00:00:02:02:01")["ip_address"], "198.18.2.103");
  EXPECT_EQ(second.count(mac_number(1), "SKIPPED"), 1u) << "written by the job before: " << second.outcome.out;
}

TEST_F(HandsFreeLine, AJobThatCannotRunSafelyDoesNotStart) {
  fresh_devices(1, "198.18.2.60");
  // `env` is shell text put before the command, `said` a part of the message that names the cause.
  // In the last case a plain file takes the place of data/kavesh, so nothing can be kept below
  // that path.
  struct Case {
    const char* what;
    std::string args;
    std::string env;
    const char* said;
  } cases[] = {
      {"one fixed address for every device", "--duration 2", "", "--same-address"},
      {"an unknown acceptance", "--duration 2 --accept everything", "", "--accept"},
      {"a duration that is no time", "--duration soon --set ip=198.18.2.100+", "", "--duration"},
      {"a station's record that cannot be kept", "--duration 2 --set ip=198.18.2.100+",
       "rm -rf " + temp_.path("data") + "; mkdir " + temp_.path("data") + "; echo > " + temp_.path("data/kavesh") + ";",
       "record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Run run = line(c.args, c.env);
    // Status 2 tells a job that was refused from one that ran and had a failure, which ends with
    // 1.
    EXPECT_EQ(run.outcome.status, 2) << run.outcome.err;
    EXPECT_NE(run.said.find(c.said), std::string::npos) << run.said;
    EXPECT_TRUE(run.verdicts.empty());
  }
  EXPECT_EQ(device_record(mac_number(1))["comment"], "") << "nothing was written";
}

TEST_F(HandsFreeLine, ADeviceThatRefusesFailsOnceUntilItIsRetried) {
  // The simulated device answers each write with a refusal but goes on answering searches, so the
  // job meets it again and again.
  fresh_devices(1, "198.18.2.60", {"--result", "2"});
  const Run run = line("--duration 3 --set ip=198.18.2.100+");
  EXPECT_EQ(run.outcome.status, 1) << "a failure fails the job";
  EXPECT_EQ(run.count(mac_number(1), "FAIL"), 1u) << "not written again while it stays: " << run.outcome.out;
  // The new job tries the device although the job before it failed there, and --retry-failed
  // allows one more try: two verdicts.
  const Run retried = line("--duration 3 --retry-failed --set ip=198.18.2.100+");
  EXPECT_EQ(retried.count(mac_number(1), "FAIL"), 2u) << "once more while it stays: " << retried.outcome.out;
  // Both jobs share one record: one verdict from the first and two from the second.
  EXPECT_EQ(recorded("verdict", mac_number(1)).size(), 3u);
}

TEST_F(HandsFreeLine, SlowAndLossyDevicesPassAndTheReportHasEveryVerdict) {
  struct Case {
    const char* mac;
    std::vector<std::string> fault;
  } cases[] = {
      {"02:00:00:02:04:01", {"--delay-ms", "250"}},
      {"02:00:00:02:05:01", {"--lose-write-answers", "1"}},
      {"02:00:00:02:06:01", {"--lose-first-write-answer"}},
  };
  int k = 0;
  // A fault applies to a whole simulator process, so each device gets its own. `k` puts them at
  // .60, .61 and .62.
  for (const Case& c : cases) fresh_devices(1, "198.18.2.6" + std::to_string(k++), c.fault, c.mac);
  const std::string report = temp_.path("line.jsonl");
  const Run run = line("--duration 8 --set ip=198.18.2.100+ --report " + report);
  EXPECT_EQ(run.outcome.status, 0) << run.outcome.out << run.said;
  std::ifstream in(report);
  std::multimap<std::string, std::string> steps;
  for (std::string text; std::getline(in, text);) {
    const json line = json::parse(text, nullptr, false);
    // `value` throws on anything but an object, hence the check before it.
    if (line.is_object()) steps.emplace(line.value("mac", ""), line.value("step", ""));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mac);
    EXPECT_EQ(run.count(c.mac, "PASS"), 1u) << run.outcome.out;
    EXPECT_EQ(device_record(c.mac)["comment"], "line product");
    std::size_t verdicts = 0;
    for (auto [at, end] = steps.equal_range(c.mac); at != end; ++at) verdicts += at->second == "verdict";
    EXPECT_EQ(verdicts, 1u) << "the report has the verdict";
  }
}

TEST_F(HandsFreeLine, ThePoolPassesOverAddressesThatAnswer) {
  // The floor's devices of line 2 answer from 198.18.2.10 and .11.
  fresh_devices(1, "198.18.2.60");
  const Run taken = line("--count 1 --duration 30 --set ip=198.18.2.10+");
  EXPECT_EQ(taken.count(mac_number(1), "PASS"), 1u) << taken.outcome.out;
  // The pool begins on two addresses that are in use, so the first free one is two further on.
  EXPECT_EQ(device_record(mac_number(1))["ip_address"], "198.18.2.12");
}

TEST_F(HandsFreeLine, TheAddressPoolRunningOutStopsTheJob) {
  fresh_devices(2, "198.18.2.60");
  // Under this mask .254 is the last host address and .255 is the broadcast address, so the pool
  // holds one address for two devices.
  const Run run = line("--duration 10 --set ip=198.18.2.254+ --set mask=255.255.255.0");
  EXPECT_EQ(run.outcome.status, 1);
  EXPECT_EQ(run.count(mac_number(1), "PASS"), 1u) << run.outcome.out;
  // Counts every kind of verdict: the second device has not even a SKIPPED.
  EXPECT_EQ(run.verdicts.count(mac_number(2)), 0u) << "never written: " << run.outcome.out;
  EXPECT_NE(run.said.find("address pool ran out"), std::string::npos) << run.said;
  EXPECT_EQ(device_record(mac_number(2))["comment"], "");
}

TEST_F(HandsFreeLine, AHardwareAddressFromTwoHostsIsSkippedWithBothNamed) {
  fresh_devices(1, "198.18.2.60");
  // Leaves `first_mac` at its default like the call above, so a second process answers with the
  // same hardware address.
  fresh_devices(1, "198.18.2.61");
  const Run run = line("--duration 2 --set ip=198.18.2.100+");
  // ASSERT, since the next line dereferences what `find` returns.
  ASSERT_EQ(run.count(mac_number(1), "SKIPPED"), 1u) << run.outcome.out;
  const std::string reason = run.verdicts.find(mac_number(1))->second["reason"];
  EXPECT_NE(reason.find("198.18.2.60"), std::string::npos) << reason;
  EXPECT_NE(reason.find("198.18.2.61"), std::string::npos) << reason;
}

TEST_F(HandsFreeLine, ADeviceSwitchedOffAsItIsWrittenFailsAsGone) {
  fresh_devices(1, "198.18.2.60", {"--silent-from-write"});
  const Run run = line("--duration 8 --set ip=198.18.2.100+");
  EXPECT_EQ(run.outcome.status, 1);
  ASSERT_EQ(run.count(mac_number(1), "FAIL"), 1u) << run.outcome.out;
  EXPECT_EQ(run.verdicts.find(mac_number(1))->second["reason"], "gone during the write");
  const std::vector<json> verdicts = recorded("verdict", mac_number(1));
  ASSERT_EQ(verdicts.size(), 1u);
  // The record joins the verdict and its reason in one text.
  EXPECT_EQ(verdicts[0]["message"], "FAIL: gone during the write");
}

TEST_F(HandsFreeLine, DevicesPluggedInOneAfterAnotherAreWrittenUntilTheCountIsReached) {
  const std::string script = temp_.path("plugs");
  // A script line is a time, an action and a hardware address.
  std::ofstream(script) << "800 appear " << mac_number(1) << "\n2000 appear " << mac_number(2) << "\n2000 appear "
                        << mac_number(3) << "\n";
  fresh_devices(3, "198.18.2.60", {"--plug-script", script});
  // The duration only ends a job that would otherwise never reach its count.
  const Run run = line("--count 3 --duration 30 --set ip=198.18.2.100+");
  EXPECT_EQ(run.outcome.status, 0) << run.said;
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(run.count(mac_number(n), "PASS"), 1u) << run.outcome.out;
    EXPECT_LT(run.verdicts.find(mac_number(n))->second["seconds"].get<double>(), 10.0);
  }
  EXPECT_NE(run.said.find("the count of devices passed is reached: 3 passed"), std::string::npos) << run.said;
}

TEST_F(HandsFreeLine, AReplugIsANewAppearance) {
  // One device that refuses every write and one that takes it, each
  // unplugged after its verdict and plugged in again once the line has
  // missed it twice (a search and its wait take most of a second).
  const std::string refusing_mac = "02:00:00:02:03:01";
  // One script per device, as each is played by a simulator process of its own.
  for (const std::string& mac : {refusing_mac, mac_number(1)}) {
    std::ofstream(temp_.path("plugs-" + mac)) << "2000 disappear " << mac << "\n5500 appear " << mac << "\n";
  }
  fresh_devices(1, "198.18.2.80", {"--result", "2", "--plug-script", temp_.path("plugs-" + refusing_mac)},
                refusing_mac);
  fresh_devices(1, "198.18.2.60", {"--plug-script", temp_.path("plugs-" + mac_number(1))});
  const Run run = line("--duration 9 --set ip=198.18.2.100+");
  EXPECT_EQ(run.outcome.status, 1);
  EXPECT_EQ(run.count(refusing_mac, "FAIL"), 2u) << "tried again once plugged in again: " << run.outcome.out;
  ASSERT_EQ(run.count(mac_number(1), "PASS"), 2u) << run.outcome.out;
  const auto first = run.verdicts.lower_bound(mac_number(1));
  EXPECT_FALSE(first->second["unchanged"].get<bool>());
  EXPECT_TRUE(std::next(first)->second["unchanged"].get<bool>()) << "it holds what the job wrote: not written again";
  // Two PASS verdicts but a single write event: the second appearance was settled without writing.
  EXPECT_EQ(recorded("write", mac_number(1)).size(), 1u);
}

TEST_F(HandsFreeLine, AManifestGivesEachDeviceItsRowAndTheJobEndsAfterTheLast) {
  fresh_devices(4, "198.18.2.60");
  const std::string manifest = temp_.path("rows.csv");
  // Rows without a hardware address go, in order, to devices that have no row of their own: the
  // first row to device 1, the last to device 2, while device 3 takes the row that names it.
  std::ofstream(manifest) << "mac,ip,comment\r\n,198.18.2.150,first row\r\n" << mac_number(3)
                          << ",198.18.2.153,its own row\r\n,198.18.2.151,second row\r\n";
  // No count is given: the job has to end by itself once the three rows are used, although a
  // fourth device is there.
  const Run run = line("--duration 30 --manifest " + manifest);
  EXPECT_EQ(run.outcome.status, 0) << run.said;
  EXPECT_NE(run.said.find("every row of the manifest is used"), std::string::npos) << run.said;
  const std::pair<const char*, const char*> expected[] = {
      {"198.18.2.150", "first row"}, {"198.18.2.151", "second row"}, {"198.18.2.153", "its own row"}};
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(run.count(mac_number(n), "PASS"), 1u) << run.outcome.out;
    const json record = device_record(mac_number(n));
    EXPECT_EQ(record["ip_address"], expected[n - 1].first);
    EXPECT_EQ(record["comment"], expected[n - 1].second);
  }
  EXPECT_EQ(run.count(mac_number(4), "PASS"), 0u) << "no row was left for it: " << run.outcome.out;
  EXPECT_EQ(device_record(mac_number(4))["comment"], "");

  std::ofstream(manifest) << "mac,file\n," << file_ << "\n";
  const Run refused = line("--duration 30 --manifest " + manifest);
  EXPECT_EQ(refused.outcome.status, 2);
  EXPECT_NE(refused.said.find(":2: a line writes its one file"), std::string::npos) << refused.said;
}

TEST_F(HandsFreeLine, ATerminationEndsTheJobWithItsCounts) {
  fresh_devices(2, "198.18.2.60");
  // With --preserve-status, timeout returns the command's own exit status; without it the result
  // would be 124 whatever the command did. The job has neither a count nor a duration, so the
  // signal is what ends it.
  const auto run = test::run_program(temp_, "timeout --preserve-status -s TERM 6 " KAVESH_CLI,
                                     "line " + file_ + ETH2 + " --interval 200 --set ip=198.18.2.100+",
                                     "XDG_DATA_HOME=" + temp_.path("data"));
  EXPECT_EQ(run.status, 0) << "no device failed: " << run.err;
  EXPECT_NE(run.err.find("stopped: 2 passed, 0 failed, 2 skipped"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("PASS     " + mac_number(2) + "  198.18.2.101"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kavesh
