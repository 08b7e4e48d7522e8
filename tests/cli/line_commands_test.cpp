// The production line's commands on a network that looks like a plant floor:
// what a device holds (show), kept and cloned (backup, write), checked
// against what each device reports afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <nlohmann/json.hpp>

#include "tests/cli/cli_runner.h"
#include "tests/net/floor.h"

namespace kavesh {
namespace {

using nlohmann::json;

class CliLine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(floor_.ready()); }
  test::CliOutcome cli(const std::string& args) { return test::run_cli(temp_, args); }
  json json_of(const std::string& args, int status = 0) {
    const auto run = cli(args + " --json");
    EXPECT_EQ(run.status, status) << args << "\n" << run.err;
    return run.out.empty() ? json() : json::parse(run.out);
  }

  test::TempDir temp_;
  test::Floor floor_;
};

constexpr const char* LINE1_A = "02:00:00:01:00:01";
constexpr const char* LINE1_B = "02:00:00:01:00:02";

TEST_F(CliLine, ShowTellsWhatTheDeviceAnswered) {
  const json view = json_of(std::string("show --mac ") + LINE1_A);
  EXPECT_EQ(view["mac"], LINE1_A);
  EXPECT_EQ(view["sender"]["address"], test::LINE1_ADDRESS);
  EXPECT_EQ(view["sender"]["port"], 50005);
  EXPECT_EQ(view["record"]["comment"], "line 1");
  EXPECT_EQ(view["record"]["product_id"], 32);
  EXPECT_EQ(view["firmware"], "1.5.3") << "the simulator's default version";
  EXPECT_TRUE(view["enciphered"].get<bool>());
  EXPECT_EQ(view["record"].dump().find("password"), std::string::npos) << "no password shown";
  const json by_address = json_of("show --ip 198.18.2.11");
  EXPECT_EQ(by_address["mac"], "02:00:00:02:00:02") << "found by address, behind the other adapter";
  EXPECT_EQ(by_address["sender"]["address"], "198.18.2.11");
  EXPECT_EQ(cli("show --mac 02:00:00:09:09:09").status, 1);
  EXPECT_EQ(cli("show").status, 2) << "one of --mac and --ip";
}

TEST_F(CliLine, ABackupClonesOneDeviceIntoAnother) {
  const std::string golden = temp_.path("golden.bin");
  ASSERT_EQ(cli("defaults --model 32 --comment golden -o " + golden).status, 0);
  ASSERT_EQ(cli("write " + golden + " --mac " + LINE1_A + " --yes").status, 0);

  const std::string kept = temp_.path("a.kfg");
  const json backup = json_of(std::string("backup --mac ") + LINE1_A + " -o " + kept);
  EXPECT_EQ(backup["backups"][0]["result"], 0);
  EXPECT_EQ(json_of("info " + kept)["product_code"], 32);

  ASSERT_EQ(cli("write " + kept + " --mac " + LINE1_B + " --yes").status, 0);
  const json a = json_of(std::string("show --mac ") + LINE1_A);
  const json b = json_of(std::string("show --mac ") + LINE1_B);
  EXPECT_EQ(b["record"]["comment"], "golden");
  EXPECT_EQ(a["record"], b["record"]) << "B holds what A holds, apart from its identity";
  EXPECT_NE(a["mac"], b["mac"]);
}

TEST_F(CliLine, BackupOfEveryDeviceNamesEachFileByHardwareAddress) {
  const std::string dir = temp_.path("kept");
  std::filesystem::create_directory(dir);
  const json doc = json_of("backup --all --settle 300 -d " + dir);
  ASSERT_EQ(doc["backups"].size(), 6u);
  for (const json& b : doc["backups"]) {
    SCOPED_TRACE(b.dump());
    std::string name = b["mac"];
    std::erase(name, ':');
    EXPECT_EQ(b["file"], dir + "/" + name + ".kfg");
    EXPECT_EQ(json_of("info " + b["file"].get<std::string>())["product_code"], b["product_code"]);
  }
  EXPECT_EQ(cli("backup --all -o one.kfg").status, 2) << "one file cannot hold every device";
  EXPECT_EQ(cli("backup --all -d " + temp_.path("missing")).status, 2);
}

TEST_F(CliLine, PerDeviceValuesLandInEachDevice) {
  const std::string file = temp_.path("line.kfg");
  ASSERT_EQ(cli("defaults --model 32 -o " + file).status, 0);
  const std::string targets = temp_.path("targets");
  std::ofstream(targets) << "02:00:00:01:00:03\n02:00:00:01:00:01\n02:00:00:01:00:02\n";
  const json doc = json_of("write " + file + " --targets " + targets +
                           " --set ip=198.18.1.100+ --set mask=255.255.255.0 --set 'comment=line 7 #{n}' --yes");
  ASSERT_EQ(doc["writes"].size(), 3u);
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const std::string mac = "02:00:00:01:00:0" + std::to_string(n);
    EXPECT_EQ(doc["writes"][n - 1]["mac"], mac) << "hardware-address order";
    // What the device itself reports afterwards.
    const json record = json_of("show --mac " + mac)["record"];
    EXPECT_EQ(record["ip_address"], "198.18.1.10" + std::to_string(n - 1));
    EXPECT_EQ(record["subnet_mask"], "255.255.255.0");
    EXPECT_EQ(record["comment"], "line 7 " + std::to_string(n));
  }
}

TEST_F(CliLine, OneFixedAddressIsNotWrittenIntoManyDevices) {
  const std::string file = temp_.path("fixed.kfg");
  ASSERT_EQ(cli("defaults --model 32 -o " + file).status, 0);
  const auto refused = cli("write " + file + " --all --yes");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--set ip="), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--same-address"), std::string::npos) << refused.err;
  EXPECT_EQ(cli("write " + file + " --all --set ip=198.18.1.50 --yes").status, 2) << "one address for all";
  for (const char* bad : {"ip=198.18.1.255", "ip=127.0.0.5", "ip=224.0.0.1+", "ip=10.0.0.0"}) {
    SCOPED_TRACE(bad);
    const auto run = cli("write " + file + " --mac " + LINE1_A + " --set " + bad + " --set mask=255.255.255.0 --yes");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(LINE1_A), std::string::npos) << "the device is named: " << run.err;
  }
  for (const char* usage : {"gateway=198.18.1.1", "speed=9600", "ip=300.1.1.1", "comment"}) {
    SCOPED_TRACE(usage);
    EXPECT_EQ(cli("write " + file + " --mac " + LINE1_A + " --set " + usage + " --yes").status, 2);
  }
  EXPECT_EQ(floor_.line1.log().find("command 3"), std::string::npos) << "nothing was written";
}

TEST_F(CliLine, DryRunSaysWhatWouldChangeAndSendsNothing) {
  const std::string file = temp_.path("dry.kfg");
  ASSERT_EQ(cli("defaults --model 32 --comment plain -o " + file).status, 0);
  const json doc = json_of("write " + file + " --all --set ip=198.18.1.60+ --set 'comment=#{mac}' --dry-run");
  EXPECT_TRUE(doc["dry_run"].get<bool>());
  ASSERT_EQ(doc["devices"].size(), 6u) << "every device of product 32 on the floor";
  const json& first = doc["devices"][0];
  EXPECT_EQ(first["changes"][0], json({{"item", "ip"}, {"before", "10.1.0.1"}, {"after", "198.18.1.60"}}));
  EXPECT_EQ(first["changes"][1]["after"], first["mac"]);
  const auto text = cli("write " + file + " --mac " + LINE1_B + " --set ip=198.18.1.61 --dry-run");
  EXPECT_NE(text.out.find("ip: 10.1.0.1 -> 198.18.1.61"), std::string::npos) << text.out;
  for (const test::SimProcess* sim : {&floor_.line1, &floor_.fresh, &floor_.line2})
    EXPECT_EQ(sim->log().find("command 3"), std::string::npos) << "nothing was sent";
}

// A device of line 1 with a fault of its own, beside the floor's.
test::SimProcess& faulty_device(test::Floor& floor, const std::string& mac, const std::string& address,
                                const std::string& fault) {
  test::SimProcess& sim = floor.lab.add_devices(1, address, 24, 1, {"--mac", mac, fault});
  EXPECT_TRUE(sim.ready());
  return sim;
}

std::vector<json> report_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

TEST_F(CliLine, VerifyComparesWhatTheDeviceReportsWithWhatWasSent) {
  faulty_device(floor_, "02:00:00:01:00:40", "198.18.1.40", "--store-differently");
  const std::string file = temp_.path("verified.kfg");
  ASSERT_EQ(cli("defaults --model 32 --comment checked -o " + file).status, 0);
  const json good = json_of("write " + file + " --mac " + LINE1_A + " --verify --yes");
  EXPECT_EQ(good["writes"][0]["verified"], true);

  const json bad = json_of("write " + file + " --mac 02:00:00:01:00:40 --verify --yes", 1);
  const json& outcome = bad["writes"][0];
  EXPECT_EQ(outcome["verified"], false);
  EXPECT_EQ(outcome["result"], -1) << "a write the device does not hold is no success";
  EXPECT_EQ(outcome["differences"], json::array({{{"type", 7}, {"index", 0}, {"what", "differs"}}}));
  EXPECT_NE(outcome["message"].get<std::string>().find("other values"), std::string::npos);
}

TEST_F(CliLine, RetriesRecoverUnansweredWritesAndTheReportHasEveryAttempt) {
  faulty_device(floor_, "02:00:00:01:00:41", "198.18.1.41", "--lose-write-answers=1");
  const std::string file = temp_.path("retried.kfg");
  ASSERT_EQ(cli("defaults --model 32 --comment again -o " + file).status, 0);
  const std::string report = temp_.path("line.jsonl");
  const std::string targets = temp_.path("targets");
  std::ofstream(targets) << "02:00:00:01:00:41\n" << LINE1_A << "\n";
  const json doc = json_of("write " + file + " --targets " + targets +
                           " --set ip=198.18.1.120+ --verify --retries 2 --report " + report + " --yes");
  ASSERT_EQ(doc["writes"].size(), 2u);
  EXPECT_EQ(doc["writes"][0]["attempts"], 1) << LINE1_A;
  EXPECT_EQ(doc["writes"][1]["attempts"], 2) << "the unanswered write was sent again";
  EXPECT_EQ(doc["writes"][1]["verified"], true);

  const std::vector<json> lines = report_lines(report);
  ASSERT_EQ(lines.size(), 3u) << "one line per device and attempt";
  EXPECT_EQ(lines[1]["mac"], "02:00:00:01:00:41");
  EXPECT_EQ(lines[1]["error"], -200);
  EXPECT_EQ(lines[1]["attempt"], 1);
  EXPECT_EQ(lines[2]["attempt"], 2);
  EXPECT_EQ(lines[2]["verified"], true);
  EXPECT_EQ(lines[2]["values"], "ip=198.18.1.121");
  EXPECT_EQ(lines[2]["file_sha256"].get<std::string>().size(), 64u);
  for (const char* field : {"time", "host", "operator", "address", "product", "duration_ms"})
    EXPECT_TRUE(lines[0].contains(field)) << field;

  // Refusals are not retried; a report that cannot be written stops everything first.
  const auto nowhere = cli("write " + file + " --mac " + LINE1_A + " --report /proc/nowhere/r.jsonl --yes");
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_EQ(report_lines(report).size(), 3u);
}

TEST_F(CliLine, TheReportInCsvHasAHeaderOnceAndNoSecret) {
  const std::string file = temp_.path("csv.kfg");
  ASSERT_EQ(cli("defaults --model 32 --comment 'a, \"quoted\" one' -o " + file).status, 0);
  const std::string report = temp_.path("line.csv");
  for (int run = 0; run < 2; ++run)
    ASSERT_EQ(cli("write " + file + " --mac " + LINE1_A + " --set 'comment=x, y' --report " + report + " --yes").status, 0);
  std::ifstream in(report);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("time,host,operator"), 0u);
  EXPECT_EQ(text.find("time,host,operator", 1), std::string::npos) << "the header once";
  EXPECT_NE(text.find("\"comment=x, y\""), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_EQ(text.find("4b617665"), std::string::npos) << "no key";
}

TEST_F(CliLine, ProvisionWritesEachDeviceAsItsRowSays) {
  faulty_device(floor_, "02:00:00:01:00:42", "198.18.1.42", "--password=s3cret");
  const std::string base = temp_.path("base.kfg"), other = temp_.path("other.kfg");
  ASSERT_EQ(cli("defaults --model 32 --comment base -o " + base).status, 0);
  ASSERT_EQ(cli("defaults --model 32 --comment other -o " + other).status, 0);
  std::ofstream(temp_.path("pw.txt")) << "s3cret\n";
  const std::string manifest = temp_.path("line7.csv");
  std::ofstream(manifest) << "\xEF\xBB\xBFmac,file,ip,mask,gateway,comment,password_file\r\n"
                          << LINE1_A << ",,198.18.1.201,255.255.255.0,,\"seat 1, left\",\r\n"
                          << LINE1_B << ",other.kfg,198.18.1.202,,,,\r\n"
                          << "02:00:00:01:00:42,,198.18.1.203,,,,pw.txt\r\n"
                          << "02:00:00:01:00:77,,198.18.1.204,,,,\r\n";
  const auto run = cli("provision " + manifest + " --file " + base + " --verify --settle 300 --yes --json");
  EXPECT_EQ(run.status, 1) << "a row's device did not answer: " << run.err;
  EXPECT_NE(run.err.find("line7.csv:5: 02:00:00:01:00:77 did not answer"), std::string::npos) << run.err;
  const json doc = json::parse(run.out);
  ASSERT_TRUE(doc.contains("writes")) << run.out;
  ASSERT_EQ(doc["writes"].size(), 3u);
  for (const json& w : doc["writes"]) EXPECT_EQ(w.value("verified", false), true) << w.dump();
  EXPECT_EQ(doc["missing"][0]["line"], 5);

  const struct {
    const char* mac;
    const char* ip;
    const char* comment;
  } expected[] = {{LINE1_A, "198.18.1.201", "seat 1, left"},
                  {LINE1_B, "198.18.1.202", "other"},
                  {"02:00:00:01:00:42", "198.18.1.203", "base"}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.mac);
    const json record = json_of(std::string("show --mac ") + e.mac)["record"];
    EXPECT_EQ(record["ip_address"], e.ip);
    EXPECT_EQ(record["comment"], e.comment);
  }
  EXPECT_EQ(run.out.find("s3cret"), std::string::npos);
  EXPECT_EQ(run.err.find("s3cret"), std::string::npos);
}

TEST_F(CliLine, AManifestThatCannotBeFollowedSendsNothing) {
  const std::string base = temp_.path("base.kfg");
  ASSERT_EQ(cli("defaults --model 32 -o " + base).status, 0);
  std::ofstream(temp_.path("empty.pw")).flush();
  std::ofstream(temp_.path("long.pw")) << "much-too-long-a-password\n";
  const struct {
    const char* name;
    std::string table;
    std::string error;
  } cases[] = {
      {"unknown column", "mac,colour\n" + std::string(LINE1_A) + ",red\n", "m.csv:1:2: unknown column"},
      {"bad address", "mac,ip\n" + std::string(LINE1_A) + ",198.18.1\n", "m.csv:2:2: not a dotted IPv4 address"},
      {"missing file", "mac,file\n" + std::string(LINE1_A) + ",nowhere.kfg\n", "m.csv:2: "},
      {"empty password file", "mac,password_file\n" + std::string(LINE1_A) + ",empty.pw\n", "is empty"},
      {"long password file", "mac,password_file\n" + std::string(LINE1_A) + ",long.pw\n", "4 to 8 characters"},
      {"refused address", "mac,ip,mask\n" + std::string(LINE1_A) + ",198.18.1.0,255.255.255.0\n",
       "line 2, 02:00:00:01:00:01: the address 198.18.1.0"},
      {"duplicate address", "mac,ip\n" + std::string(LINE1_A) + ",198.18.1.9\n" + LINE1_B + ",198.18.1.9\n",
       "m.csv:3:2: the address 198.18.1.9 is given on line 2 too"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(temp_.path("m.csv")) << c.table;
    const auto run = cli("provision " + temp_.path("m.csv") + " --file " + base + " --yes");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
  EXPECT_EQ(floor_.line1.log().find("command 3"), std::string::npos) << "nothing was written";
  std::ofstream(temp_.path("m.csv")) << "mac,ip\n" << LINE1_A << ",198.18.1.222\n";
  const auto dry = cli("provision " + temp_.path("m.csv") + " --file " + base + " --dry-run");
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find("ip: 10.1.0.1 -> 198.18.1.222"), std::string::npos) << dry.out;
  EXPECT_EQ(floor_.line1.log().find("command 3"), std::string::npos) << "a dry run sends nothing";
}

TEST_F(CliLine, ProgressIsALinePerFinishedDeviceWithoutATerminal) {
  const std::string file = temp_.path("progress.kfg");
  ASSERT_EQ(cli("defaults --model 32 -o " + file).status, 0);
  const auto run = cli("write " + file + " --all --expect 6 --settle 300 --set ip=198.18.1.130+ --yes");
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.err);
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    const json progress = json::parse(line);
    EXPECT_EQ(progress["progress"]["total"], 6);
    EXPECT_EQ(progress["progress"]["done"], ++count);
    EXPECT_EQ(progress["result"], 1);
  }
  EXPECT_EQ(count, 6);
  EXPECT_EQ(cli("write " + file + " --mac " + LINE1_A + " --yes").err, "") << "one device: no progress";
  EXPECT_EQ(cli("write " + file + " --all --same-address --progress none --yes").err, "");
}

TEST_F(CliLine, AnInterruptFinishesTheDevicesInFlightAndNamesTheRest) {
  // Answers that take a while, one device at a time: the interrupt comes
  // once the second write (command 3) has been heard and before its answer,
  // so that write is in flight.
  const test::SimProcess& devices =
      floor_.lab.add_devices(1, "198.18.1.60", 24, 4, {"--mac", "02:00:00:01:00:60", "--delay-ms", "800"});
  ASSERT_TRUE(devices.ready());
  const std::string file = temp_.path("slow.kfg");
  ASSERT_EQ(cli("defaults --model 32 -o " + file).status, 0);
  const std::string targets = temp_.path("targets"), report = temp_.path("slow.jsonl");
  std::ofstream(targets) << "02:00:00:01:00:60\n02:00:00:01:00:61\n02:00:00:01:00:62\n02:00:00:01:00:63\n";
  const std::string script = std::string(KAVESH_CLI) + " write " + file + " --targets " + targets +
                             " --same-address --parallel 1 --report " + report + " --yes --json >" + temp_.path("out") + " 2>" +
                             temp_.path("err") + " & pid=$!; for i in $(seq 500); do [ $(grep -c ': command 3 ' " + devices.log_path() +
                             ") -ge 2 ] && break; sleep 0.02; done; kill -INT $pid; wait $pid; echo $? >" +
                             temp_.path("status");
  ASSERT_EQ(std::system(script.c_str()), 0);
  auto read = [&](const std::string& name) {
    std::ifstream in(temp_.path(name));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const test::CliOutcome run{std::stoi(read("status")), read("out"), read("err")};
  EXPECT_EQ(run.status, 1) << run.err << "\nThe devices heard:\n" << devices.log();
  const json doc = json::parse(run.out);
  ASSERT_TRUE(doc.contains("not_written")) << run.out << run.err;
  const std::size_t not_written = doc["not_written"].size();
  EXPECT_EQ(not_written, 2u) << "the device in flight was finished: " << run.out;
  EXPECT_NE(run.err.find("interrupted; " + std::to_string(not_written) + " device(s) not written"), std::string::npos)
      << run.err;
  EXPECT_EQ(report_lines(report).size(), 4 - not_written) << "a report line for each device written";
  for (const json& w : doc["writes"])
    if (!w.value("sent", true)) EXPECT_EQ(w["result"], -1);
    else EXPECT_EQ(w["result"], 1) << w.dump();
}

}  // namespace
}  // namespace kavesh
