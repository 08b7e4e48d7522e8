// The production line's commands on a network that looks like a plant floor:
// what a device holds (show), kept and cloned (backup, write), checked
// against what each device reports afterwards.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <pwd.h>
#include <regex>
#include <unistd.h>
#include <utility>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "kavesh/clock.h"
#include "kavesh/env_file.h"
#include "platform/net.h"
#include "production/device_values.h"
#include "tests/cli/cli_runner.h"
#include "tests/common/defaults_block.h"
#include "tests/net/floor.h"
#include "tests/protocol/reply_builder.h"

namespace kavesh {
namespace {

using nlohmann::json;

class CliLine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(floor_.ready()); }
  test::CliOutcome cli(const std::string& args) { return test::run_cli(temp_, args); }
  // Adds --json, checks the exit status, 0 unless the test expects another, and parses standard
  // output. A wrong status is noted and the test goes on; output that is no JSON throws and ends
  // the test. Empty output gives a null document.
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
  // Searches the whole record as text, so a password field at any depth would be found.
  EXPECT_EQ(view["record"].dump().find("password"), std::string::npos) << "no password shown";
  const json by_address = json_of("show --ip 198.18.2.11");
  EXPECT_EQ(by_address["mac"], "02:00:00:02:00:02") << "found by address, behind the other adapter";
  EXPECT_EQ(by_address["sender"]["address"], "198.18.2.11");
  // Status 1 is a device that did not answer; status 2, on the next line, is a command that cannot
  // be carried out as given.
  EXPECT_EQ(cli("show --mac 02:00:00:09:09:09").status, 1);
  EXPECT_EQ(cli("show").status, 2) << "one of --mac and --ip";
}

TEST_F(CliLine, ABackupClonesOneDeviceIntoAnother) {
  // Device A is first given a comment of its own, so that what arrives in B can be told from what
  // B held before.
  const std::string golden = temp_.path("golden.bin");
  ASSERT_EQ(cli("defaults --model 32 --comment golden -o " + golden).status, 0);
  ASSERT_EQ(cli("write " + golden + " --mac " + LINE1_A + " --yes").status, 0);

  const std::string kept = temp_.path("a.kfg");
  // The kept file is then read twice: by `info`, which shows that it is a valid settings file, and
  // by `write`, which takes it like any other.
  const json backup = json_of(std::string("backup --mac ") + LINE1_A + " -o " + kept);
  EXPECT_EQ(backup["backups"][0]["result"], 1);
  EXPECT_EQ(json_of("info " + kept)["product_code"], 32);

  ASSERT_EQ(cli("write " + kept + " --mac " + LINE1_B + " --yes").status, 0);
  const json a = json_of(std::string("show --mac ") + LINE1_A);
  const json b = json_of(std::string("show --mac ") + LINE1_B);
  EXPECT_EQ(b["record"]["comment"], "golden");
  // Compares the records as a whole, so a setting lost on the way through the file would show. The
  // hardware address lies outside the record and is compared separately.
  EXPECT_EQ(a["record"], b["record"]) << "B holds what A holds, apart from its identity";
  EXPECT_NE(a["mac"], b["mac"]);
}

TEST_F(CliLine, BackupOfEveryDeviceNamesEachFileByHardwareAddress) {
  // The test makes the directory itself, since the command refuses one that is missing, as the
  // last check shows.
  const std::string dir = temp_.path("kept");
  std::filesystem::create_directory(dir);
  const json doc = json_of("backup --all --settle 300 -d " + dir);
  ASSERT_EQ(doc["backups"].size(), 6u);
  for (const json& b : doc["backups"]) {
    SCOPED_TRACE(b.dump());
    std::string name = b["mac"];
    // The file's name is the hardware address without its colons: 02:00:00:01:00:01 is kept as
    // 020000010001.kfg.
    std::erase(name, ':');
    EXPECT_EQ(b["file"], dir + "/" + name + ".kfg");
    // Reads each file back, so that a file with the right name but another device's content would
    // show where the products differ.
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
  // An address given by --set without the plus sign is one address for all, and is refused just
  // like the one in the file.
  EXPECT_EQ(cli("write " + file + " --all --set ip=198.18.1.50 --yes").status, 2) << "one address for all";
  for (const char* bad : {"ip=198.18.1.255", "ip=127.0.0.5", "ip=224.0.0.1+", "ip=10.0.0.0"}) {
    SCOPED_TRACE(bad);
    const auto run = cli("write " + file + " --mac " + LINE1_A + " --set " + bad + " --set mask=255.255.255.0 --yes");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(LINE1_A), std::string::npos) << "the device is named: " << run.err;
  }
  // These are refused as arguments. Among them, 300 does not fit into one byte of an address, and
  // "comment" comes without a value.
  for (const char* usage : {"gateway=198.18.1.1", "speed=9600", "ip=300.1.1.1", "comment"}) {
    SCOPED_TRACE(usage);
    EXPECT_EQ(cli("write " + file + " --mac " + LINE1_A + " --set " + usage + " --yes").status, 2);
  }
  // One check serves every refusal above, since the log gathers all that this simulator heard
  // during the test.
  EXPECT_EQ(floor_.line1.log().find("command 3"), std::string::npos) << "nothing was written";
}

TEST_F(CliLine, DryRunSaysWhatWouldChangeAndSendsNothing) {
  const std::string file = temp_.path("dry.kfg");
  ASSERT_EQ(cli("defaults --model 32 --comment plain -o " + file).status, 0);
  // The pool and the placeholder are worked out per device in a dry run as well. #{mac} puts each
  // device's hardware address into its comment, so the comparison with the entry's own `mac` shows
  // that the values belong to that device.
  const json doc = json_of("write " + file + " --all --expect 6 --set ip=198.18.1.60+ --set 'comment=#{mac}' --dry-run");
  EXPECT_TRUE(doc["dry_run"].get<bool>());
  ASSERT_EQ(doc["devices"].size(), 6u) << "every device of product 32 on the floor";
  const json& first = doc["devices"][0];
  // The changes come as a list with the address before the comment, each with the value the device
  // reported and the one it would get.
  EXPECT_EQ(first["changes"][0], json({{"item", "ip"}, {"before", "10.1.0.1"}, {"after", "198.18.1.60"}}));
  EXPECT_EQ(first["changes"][1]["after"], first["mac"]);
  const auto text = cli("write " + file + " --mac " + LINE1_B + " --set ip=198.18.1.61 --dry-run");
  EXPECT_NE(text.out.find("ip: 10.1.0.1 -> 198.18.1.61"), std::string::npos) << text.out;
  // --all reaches both cables, so the logs of all three simulators have to be free of writes.
  for (const test::SimProcess* sim : {&floor_.line1, &floor_.fresh, &floor_.line2})
    EXPECT_EQ(sim->log().find("command 3"), std::string::npos) << "nothing was sent";
}

// A device of line 1 with a fault of its own, beside the floor's.
test::SimProcess& faulty_device(test::Floor& floor, const std::string& mac, const std::string& address,
                                const std::string& fault) {
  // The fault is handed over as a single argument, so an option with a value has to be joined by
  // an equals sign, as in --lose-write-requests=1.
  test::SimProcess& sim = floor.lab.add_devices(1, address, 24, 1, {"--mac", mac, fault});
  EXPECT_TRUE(sim.ready());
  return sim;
}

std::vector<json> report_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<json> lines;
  // The parse throws on a broken line, so a half-written one fails the test that reads the report
  // and is not passed over.
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

TEST_F(CliLine, VerifyComparesWhatTheDeviceReportsWithWhatWasSent) {
  // This device answers the write as done but keeps something else, a difference that only reading
  // it back can show.
  faulty_device(floor_, "02:00:00:01:00:40", "198.18.1.40", "--store-differently");
  const std::string file = temp_.path("verified.kfg");
  ASSERT_EQ(cli("defaults --model 32 --comment checked -o " + file).status, 0);
  const json good = json_of("write " + file + " --mac " + LINE1_A + " --verify --yes");
  EXPECT_EQ(good["writes"][0]["verified"], true);

  // The second argument is the expected exit status: a failed verification fails the command.
  const json bad = json_of("write " + file + " --mac 02:00:00:01:00:40 --verify --yes", 1);
  const json& outcome = bad["writes"][0];
  EXPECT_EQ(outcome["verified"], false);
  EXPECT_EQ(outcome["result"], -1) << "a write the device does not hold is no success";
  // The list is compared whole: one setting differs, and nothing else may be listed.
  EXPECT_EQ(outcome["differences"], json::array({{{"type", 7}, {"index", 0}, {"what", "differs"}}}));
  EXPECT_NE(outcome["message"].get<std::string>().find("other values"), std::string::npos);
}

TEST_F(CliLine, RetriesRecoverUnansweredWritesAndTheReportHasEveryAttempt) {
  // The first write request never reaches the device: only another attempt writes it.
  faulty_device(floor_, "02:00:00:01:00:41", "198.18.1.41", "--lose-write-requests=1");
  const std::string file = temp_.path("retried.kfg");
  ASSERT_EQ(cli("defaults --model 32 --comment again -o " + file).status, 0);
  const std::string report = temp_.path("line.jsonl");
  const std::string targets = temp_.path("targets");
  // Device 41 is listed first but comes second in hardware-address order. The pool therefore gives
  // .120 to device A and .121 to device 41, and the entries of the result stand in that order too.
  std::ofstream(targets) << "02:00:00:01:00:41\n" << LINE1_A << "\n";
  const json doc = json_of("write " + file + " --targets " + targets +
                           " --set ip=198.18.1.120+ --verify --retries 2 --report " + report + " --yes");
  ASSERT_EQ(doc["writes"].size(), 2u);
  EXPECT_EQ(doc["writes"][0]["attempts"], 1) << LINE1_A;
  EXPECT_EQ(doc["writes"][1]["attempts"], 2) << "the unanswered write was sent again";
  EXPECT_EQ(doc["writes"][1]["verified"], true);

  // Each attempt has its write line as soon as the device answered (or did
  // not), and, once verified, a verify line with the same write id.
  const std::vector<json> lines = report_lines(report);
  std::vector<json> retried;
  for (const json& line : lines)
    if (line["mac"] == "02:00:00:01:00:41") retried.push_back(line);
  // Device A adds two lines, a write and its verify. Device 41 adds three: the write that went
  // unanswered, the second write, and the verify for it. The lost attempt has no verify line.
  ASSERT_EQ(lines.size(), 5u) << "a write and a verify line for each answered attempt";
  ASSERT_EQ(retried.size(), 3u);
  EXPECT_EQ(retried[0]["step"], "write");
  EXPECT_EQ(retried[0]["error"], -200);
  EXPECT_EQ(retried[0]["attempt"], 1);
  EXPECT_EQ(retried[1]["step"], "write");
  EXPECT_EQ(retried[1]["attempt"], 2);
  EXPECT_EQ(retried[1]["result"], 1);
  EXPECT_TRUE(retried[1]["verified"].is_null()) << "not verified yet when the write was recorded";
  EXPECT_EQ(retried[2]["step"], "verify");
  // The write id ties a verify line to one attempt and not just to a device: here it is that of
  // attempt 2, while the lost attempt 1 has another.
  EXPECT_EQ(retried[2]["write_id"], retried[1]["write_id"]);
  EXPECT_NE(retried[0]["write_id"], retried[1]["write_id"]);
  EXPECT_EQ(retried[2]["verified"], true);
  EXPECT_EQ(retried[2]["values"], "ip=198.18.1.121");
  // A SHA-256 digest is 32 bytes, written as 64 hexadecimal digits.
  EXPECT_EQ(retried[2]["file_sha256"].get<std::string>().size(), 64u);
  for (const char* field : {"time", "host", "operator", "address", "product", "duration_ms"})
    EXPECT_TRUE(lines[0].contains(field)) << field;

  // Refusals are not retried; a report that cannot be written stops everything first.
  const auto nowhere = cli("write " + file + " --mac " + LINE1_A + " --report /proc/nowhere/r.jsonl --yes");
  // Status 2: the report is opened before the device is written, so the run can still be refused
  // as a whole.
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_EQ(report_lines(report).size(), 5u);
}

TEST_F(CliLine, TheReportInCsvHasAHeaderOnceAndNoSecret) {
  const std::string file = temp_.path("csv.kfg");
  ASSERT_EQ(cli("defaults --model 32 --comment 'a, \"quoted\" one' -o " + file).status, 0);
  const std::string report = temp_.path("line.csv");
  // Both runs use the same report. The second must add its row without a second heading, which
  // makes three line ends in all.
  for (int run = 0; run < 2; ++run)
    ASSERT_EQ(cli("write " + file + " --mac " + LINE1_A + " --set 'comment=x, y' --report " + report + " --yes").status, 0);
  std::ifstream in(report);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("time,host,operator"), 0u);
  // Searching from position 1 passes over the heading already found at the start, so any hit would
  // be a repeated one.
  EXPECT_EQ(text.find("time,host,operator", 1), std::string::npos) << "the header once";
  // The cell holds a comma, so it has to be quoted to remain one cell.
  EXPECT_NE(text.find("\"comment=x, y\""), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_EQ(text.find("4b617665"), std::string::npos) << "no key";
}

TEST_F(CliLine, ProvisionWritesEachDeviceAsItsRowSays) {
  // This device asks for a password, which its row of the manifest gives by naming a file.
  faulty_device(floor_, "02:00:00:01:00:42", "198.18.1.42", "--password=s3cret");
  const std::string base = temp_.path("base.kfg"), other = temp_.path("other.kfg");
  ASSERT_EQ(cli("defaults --model 32 --comment base -o " + base).status, 0);
  ASSERT_EQ(cli("defaults --model 32 --comment other -o " + other).status, 0);
  std::ofstream(temp_.path("pw.txt")) << "s3cret\n";
  const std::string manifest = temp_.path("line7.csv");
  // Written as a spreadsheet may save it: a byte-order mark, CR LF line ends and a quoted cell
  // with a comma in it. An empty cell leaves the value to the settings file. Device B thus ends up
  // with the comment "other" from the file its row names, and device 42 with "base" from the file
  // given by --file.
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
  // `value` falls back to false, so an entry without the field fails the check and does not throw.
  for (const json& w : doc["writes"]) EXPECT_EQ(w.value("verified", false), true) << w.dump();
  EXPECT_EQ(doc["missing"][0]["line"], 5);

  const struct {
    const char* mac;
    const char* ip;
    const char* comment;
  } expected[] = {{LINE1_A, "198.18.1.201", "seat 1, left"},
                  {LINE1_B, "198.18.1.202", "other"},
                  {"02:00:00:01:00:42", "198.18.1.203", "base"}};
  // Asks each device again, since the entries above are the command's own account.
  for (const auto& e : expected) {
    SCOPED_TRACE(e.mac);
    const json record = json_of(std::string("show --mac ") + e.mac)["record"];
    EXPECT_EQ(record["ip_address"], e.ip);
    EXPECT_EQ(record["comment"], e.comment);
  }
  // Both streams are searched: the password must show neither in the result nor in a message.
  EXPECT_EQ(run.out.find("s3cret"), std::string::npos);
  EXPECT_EQ(run.err.find("s3cret"), std::string::npos);
}

TEST_F(CliLine, AManifestThatCannotBeFollowedSendsNothing) {
  const std::string base = temp_.path("base.kfg");
  ASSERT_EQ(cli("defaults --model 32 -o " + base).status, 0);
  std::ofstream(temp_.path("empty.pw")).flush();
  // This password has 24 characters, where 4 to 8 are allowed.
  std::ofstream(temp_.path("long.pw")) << "much-too-long-a-password\n";
  // A message gives the file and the line, and the column where one cell is to blame: "m.csv:2:2"
  // is the second cell of the first row under the heading. The last case is found only by
  // comparing rows, and names both lines.
  const struct {
    const char* name;
    std::string table;
    std::string error;
  } cases[] = {
      {"unknown column", "mac,colour\n" + std::string(LINE1_A) + ",red\n", "m.csv:1:2: unknown column"},
      {"bad address", "mac,ip\n" + std::string(LINE1_A) + ",198.18.1\n", "m.csv:2:2: not a dotted IPv4 address"},
      {"missing file", "mac,file\n" + std::string(LINE1_A) + ",nowhere.kfg\n", "m.csv:2: "},
      {"empty password file", "mac,password_file\n" + std::string(LINE1_A) + ",empty.pw\n", "holds no password"},
      {"long password file", "mac,password_file\n" + std::string(LINE1_A) + ",long.pw\n", "4 to 8 characters"},
      {"refused address", "mac,ip,mask\n" + std::string(LINE1_A) + ",198.18.1.0,255.255.255.0\n",
       "line 2, 02:00:00:01:00:01: the address 198.18.1.0"},
      {"duplicate address", "mac,ip\n" + std::string(LINE1_A) + ",198.18.1.9\n" + LINE1_B + ",198.18.1.9\n",
       "m.csv:3:2: the address 198.18.1.9 is given on line 2 too"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stream is a temporary, closed at the end of the statement, so the command that follows
    // reads the whole table.
    std::ofstream(temp_.path("m.csv")) << c.table;
    const auto run = cli("provision " + temp_.path("m.csv") + " --file " + base + " --yes");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
  // Covers all the cases at once, since the log keeps everything heard so far.
  EXPECT_EQ(floor_.line1.log().find("command 3"), std::string::npos) << "nothing was written";
  // A valid table with the same settings file shows that the refusals above came from the tables.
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
    // Every line on standard error has to be a JSON document here; any other text would make the
    // parse throw.
    const json progress = json::parse(line);
    EXPECT_EQ(progress["progress"]["total"], 6);
    // Counting inside the comparison demands that `done` rises by one with each line: 1, 2 and so
    // on up to 6, without a gap or a repeat.
    EXPECT_EQ(progress["progress"]["done"], ++count);
    EXPECT_EQ(progress["result"], 1);
  }
  EXPECT_EQ(count, 6);
  EXPECT_EQ(cli("write " + file + " --mac " + LINE1_A + " --yes").err, "") << "one device: no progress";
  // Six devices again, so here it is the option and not the number of devices that keeps standard
  // error empty.
  EXPECT_EQ(cli("write " + file + " --all --same-address --progress none --yes").err, "");
}

// A file that cannot be opened gives an empty text and no error, so callers that go on to look at
// the last character check for an empty text first.
std::string file_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs kavesh-cli in the background (`env` before it) and sends it `signal`
// once the simulator's `log` shows a second write request (another sequence
// number than the first's: each request goes out twice); what it printed and
// its exit status.
test::CliOutcome run_and_signal(const test::TempDir& temp, const std::string& args, const std::string& log,
                                const std::string& signal, const std::string& env = "") {
  // Both copies of a request carry the same sequence number, and `sort -u` folds them into one. A
  // count of 2 thus means two different writes, not one write heard twice.
  const std::string writes_heard = "$(grep ': command 3 ' " + log + " | grep -o 'sequence [0-9]*' | sort -u | wc -l)";
  // A command the shell starts in the background has interrupts ignored,
  // which the command keeps; a command started at a terminal has them as
  // usual, as env gives them back.
  const std::string script = env + " env --default-signal=INT " + KAVESH_CLI + " " + args + " >" + temp.path("out") +
                             " 2>" +
                             temp.path("err") + " & pid=$!; for i in $(seq 500); do [ " + writes_heard +
                             " -ge 2 ] && break; sleep 0.02; done; kill -" + signal + " $pid; wait $pid; echo $? >" +
                             temp.path("status");
  // The script looks at the log up to 500 times, 0.02 s apart, so it waits 10 s or somewhat more
  // and then sends the signal in any case. It ends with an `echo`, so 0 here says nothing about
  // kavesh-cli, whose own status was caught by `wait` and left in a file.
  EXPECT_EQ(std::system(script.c_str()), 0);
  // `stoi` throws on an empty text, so a script that left no status ends the test and does not
  // pass for status 0.
  return {std::stoi(file_text(temp.path("status"))), file_text(temp.path("out")), file_text(temp.path("err"))};
}

// Four devices whose answers take a while, one written at a time.
constexpr const char* SLOW_TARGETS = "02:00:00:01:00:60\n02:00:00:01:00:61\n02:00:00:01:00:62\n02:00:00:01:00:63\n";

TEST_F(CliLine, AnInterruptFinishesTheDevicesInFlightAndNamesTheRest) {
  // The interrupt comes once the second write has been heard and before its
  // answer, so that write is in flight.
  const test::SimProcess& devices =
      floor_.lab.add_devices(1, "198.18.1.60", 24, 4, {"--mac", "02:00:00:01:00:60", "--delay-ms", "800"});
  // The answers take 800 ms and the log is looked at every 20 ms or so, which leaves most of the
  // second write's waiting time for the signal to arrive in.
  ASSERT_TRUE(devices.ready());
  const std::string file = temp_.path("slow.kfg");
  ASSERT_EQ(cli("defaults --model 32 -o " + file).status, 0);
  const std::string targets = temp_.path("targets"), report = temp_.path("slow.jsonl");
  std::ofstream(targets) << SLOW_TARGETS;
  const test::CliOutcome run =
      run_and_signal(temp_, "write " + file + " --targets " + targets + " --same-address --parallel 1 --report " +
                                report + " --yes --json",
                     devices.log_path(), "INT");
  EXPECT_EQ(run.status, 1) << run.err << "\nThe devices heard:\n" << devices.log();
  const json doc = json::parse(run.out);
  ASSERT_TRUE(doc.contains("not_written")) << run.out << run.err;
  const std::size_t not_written = doc["not_written"].size();
  // Of the four devices, the first was answered before the second was started, and the second was
  // in flight and is finished. The third and fourth are left.
  EXPECT_EQ(not_written, 2u) << "the device in flight was finished: " << run.out;
  EXPECT_NE(run.err.find("interrupted; " + std::to_string(not_written) + " device(s) not written"), std::string::npos)
      << run.err;
  EXPECT_EQ(report_lines(report).size(), 4 - not_written) << "a report line for each device written";
  // A device that was not reached has an entry too, with `sent` false and result -1. An entry
  // without that field counts as sent.
  for (const json& w : doc["writes"])
    if (!w.value("sent", true)) EXPECT_EQ(w["result"], -1);
    else EXPECT_EQ(w["result"], 1) << w.dump();
}

// Whatever ends a run (a service stop, a closed terminal, kill -9), every
// device the simulator stored has its report line but those in flight, and
// no line claims a write that a device did not get.
TEST_F(CliLine, TheReportHoldsEveryWriteHoweverTheRunEnds) {
  // The simulator keeps here one file for each device that stored a write. It is evidence apart
  // from the command's own account, and it survives however the command ends.
  const std::string persisted = temp_.path("stored");
  std::filesystem::create_directory(persisted);
  const test::SimProcess& devices = floor_.lab.add_devices(
      1, "198.18.1.60", 24, 4, {"--mac", "02:00:00:01:00:60", "--delay-ms", "800", "--persist", persisted});
  ASSERT_TRUE(devices.ready());
  const std::string targets = temp_.path("targets");
  std::ofstream(targets) << SLOW_TARGETS;
  // TERM and HUP can be caught, so the run can finish what it began. KILL cannot, so there the
  // report has to be right at every moment and not just at the end.
  const struct {
    const char* signal;
    bool verify;
  } cases[] = {{"TERM", false}, {"TERM", true}, {"HUP", true}, {"KILL", false}, {"KILL", true}};
  int run_number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.signal) + (c.verify ? " with --verify" : ""));
    // Cleared for each case, or the files of the run before would pass for this one's.
    std::filesystem::remove_all(persisted);
    std::filesystem::create_directory(persisted);
    // Each run's file differs from what the devices hold, so each write is stored anew.
    const std::string file = temp_.path("run" + std::to_string(++run_number) + ".kfg");
    ASSERT_EQ(cli("defaults --model 32 --comment 'run " + std::to_string(run_number) + "' -o " + file).status, 0);
    const std::string report = temp_.path("run" + std::to_string(run_number) + ".jsonl");
    // `run_and_signal` counts the writes in this log. Left as it was, it would already show two
    // from the run before, and the signal would be sent at once.
    std::filesystem::resize_file(devices.log_path(), 0);
    const test::CliOutcome run = run_and_signal(
        temp_,
        "write " + file + " --targets " + targets + " --same-address --parallel 1 --report " + report +
            (c.verify ? " --verify" : "") + " --yes --json",
        devices.log_path(), c.signal);
    const std::string text = file_text(report);
    // ASSERT, because the last character of an empty text is looked at next.
    ASSERT_FALSE(text.empty()) << run.err;
    EXPECT_EQ(text.back(), '\n') << "the report ends on a whole line";
    // The devices the report calls written, and those it calls verified, each taken from lines of
    // the matching step with a good outcome.
    std::set<std::string> recorded, verified;
    for (const json& line : report_lines(report)) {
      if (line["step"] == "write" && line["result"] == 1) recorded.insert(line["mac"].get<std::string>());
      if (line["step"] == "verify" && line["verified"] == true) verified.insert(line["mac"].get<std::string>());
    }
    std::set<std::string> stored;
    // The stem is the name without its extension: 020000010060.bin gives 020000010060, the
    // hardware address without colons.
    for (const auto& entry : std::filesystem::directory_iterator(persisted)) stored.insert(entry.path().stem().string());
    // The first direction of the comparison: what the report claims, a device must hold. It
    // applies to every signal, KILL included.
    for (const std::string& mac : recorded) {
      std::string name = mac;
      std::erase(name, ':');
      EXPECT_TRUE(stored.contains(name)) << mac << " is recorded as written but does not hold the file";
    }
    if (std::string(c.signal) == "KILL") {
      // The shell reports a process ended by a signal as 128 plus the signal's number, here 137.
      EXPECT_EQ(run.status, 128 + 9) << "killed";
      // A device may have stored its write before the command could add the line. With two devices
      // stored, one recorded is therefore still allowed, but none is not.
      EXPECT_GE(recorded.size() + 1, stored.size()) << "at most the device in flight lacks its line";
      EXPECT_GE(recorded.size(), 1u);
      // The checks below need a run that ended in its own time, which KILL does not allow.
      continue;
    }
    EXPECT_EQ(run.status, 1) << run.err;
    // Equal sizes are enough here: the loop above has shown that every device recorded is also
    // among those stored.
    EXPECT_EQ(recorded.size(), stored.size()) << "every device written has its line";
    EXPECT_EQ(recorded.size(), 2u) << "the device in flight was finished and no further one started";
    if (c.verify) {
      // The stop does not cut off the verification: a device whose write was finished is still
      // read back and recorded.
      EXPECT_EQ(verified, recorded) << "the devices written were verified and recorded so";
    }
    EXPECT_NE(run.err.find("interrupted; 2 device(s) not written"), std::string::npos) << run.err;
  }
}

// A run started with hang-ups ignored (nohup, a service manager) keeps them
// ignored: the terminal it came from going away does not stop its writes.
TEST_F(CliLine, ARunStartedWithHangUpsIgnoredWritesEveryDevice) {
  const test::SimProcess& devices =
      floor_.lab.add_devices(1, "198.18.1.60", 24, 4, {"--mac", "02:00:00:01:00:60", "--delay-ms", "300"});
  // The delay is shorter than in the other tests because here all four devices are written, one
  // after another.
  ASSERT_TRUE(devices.ready());
  const std::string file = temp_.path("nohup.kfg"), targets = temp_.path("targets");
  ASSERT_EQ(cli("defaults --model 32 -o " + file).status, 0);
  std::ofstream(targets) << SLOW_TARGETS;
  // `before` receives the handling this process had, so that it can be put back.
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  // A signal that is ignored stays ignored in the programs a process starts, through the shell
  // down to kavesh-cli. It is put back after the run, so the tests that follow in this process are
  // not affected.
  ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);
  const test::CliOutcome run = run_and_signal(
      temp_, "write " + file + " --targets " + targets + " --same-address --parallel 1 --yes --json",
      devices.log_path(), "HUP");
  ::sigaction(SIGHUP, &before, nullptr);
  // The signal was sent during the second write as in the tests above, yet the run goes through to
  // its fourth device.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("interrupted"), std::string::npos) << run.err;
  const json doc = json::parse(run.out);
  ASSERT_EQ(doc["writes"].size(), 4u) << run.out;
  for (const json& w : doc["writes"]) EXPECT_EQ(w["result"], 1) << w.dump();
}

// A report that cannot take the next line stops the run: no further device
// is started, the file ends on its last whole line, and the run fails.
TEST_F(CliLine, AReportThatCannotBeWrittenStopsTheRun) {
  const test::SimProcess& devices =
      floor_.lab.add_devices(1, "198.18.1.60", 24, 4, {"--mac", "02:00:00:01:00:60"});
  ASSERT_TRUE(devices.ready());
  const std::string file = temp_.path("full.kfg");
  ASSERT_EQ(cli("defaults --model 32 -o " + file).status, 0);
  const std::string targets = temp_.path("targets"), report = temp_.path("full.jsonl");
  std::ofstream(targets) << SLOW_TARGETS;
  // The report already holds a line; the file-size limit leaves room for
  // about one more (each line is some 500 bytes).
  std::ofstream(report) << json({{"earlier", std::string(900, 'x')}}).dump() << "\n";
  // The line already there takes 915 bytes with its line end, so 885 of the 1800 are left: room
  // for one line of about 500 bytes but not for two. The limit holds for every file the command
  // writes, so --no-record keeps the station's record from reaching it.
  const auto run =
      test::run_cli(temp_,
                    "write " + file + " --targets " + targets + " --same-address --parallel 1 --settle 300 --report " +
                        report + " --no-record --yes --json",
                    "prlimit --fsize=1800");
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string text = file_text(report);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << "the report ends on a whole line";
  const std::vector<json> lines = report_lines(report);
  // The line from before and that of the first device. `report_lines` would have thrown on a part
  // of a third.
  ASSERT_EQ(lines.size(), 2u) << text;
  EXPECT_EQ(lines[1]["mac"], "02:00:00:01:00:60");
  // Counts how often the message occurs, starting each search one character after the last hit, so
  // that a message repeated for every further device would show.
  std::size_t said = 0;
  for (std::size_t at = run.err.find("cannot write the report"); at != std::string::npos;
       at = run.err.find("cannot write the report", at + 1))
    ++said;
  EXPECT_EQ(said, 1u) << run.err;
  const json doc = json::parse(run.out);
  // The first device was written and recorded. The second was written, but its line no longer
  // fitted. The third and fourth were not started.
  EXPECT_EQ(doc["not_written"].size(), 2u) << run.out;
  EXPECT_TRUE(doc.contains("report_error"));
  const std::string heard = devices.log();
  // The log names the address a request was sent to; these two belong to the third and fourth
  // device.
  for (const char* address : {"198.18.1.62", "198.18.1.63"})
    EXPECT_EQ(heard.find(std::string("-> ") + address + " port 50005: command 3"), std::string::npos)
        << address << " was started after the report failed";
  // A CSV report that cannot take its header is refused with the reason (the
  // limit leaves room for the message on standard error, not for the header).
  const std::string csv = temp_.path("new.csv");
  const auto header = test::run_cli(
      temp_, "write " + file + " --mac " + LINE1_A + " --report " + csv + " --no-record --yes", "prlimit --fsize=120");
  EXPECT_EQ(header.status, 2);
  EXPECT_NE(header.err.find("cannot write the report " + csv + ": File too large"), std::string::npos) << header.err;
  // `file_size` throws for a missing file, so this also shows that the file was created and then
  // left empty.
  EXPECT_EQ(std::filesystem::file_size(csv), 0u) << "no half header is left";
}

// A report or targets file that would hang, damage an input or keep nothing
// is refused before anything is sent.
TEST_F(CliLine, ReportsAndTargetsThatCannotServeAreRefusedFirst) {
  const std::string file = temp_.path("input.kfg");
  ASSERT_EQ(cli("defaults --model 32 -o " + file).status, 0);
  const std::string fifo = temp_.path("fifo"), targets = temp_.path("targets"), null_link = temp_.path("null.jsonl");
  // Opening a FIFO normally waits for its other end, so without the refusal the command, and this
  // test with it, could wait for good.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(targets) << LINE1_A << "\n";
  // The name looks like that of a report; what it leads to shows only when the link is followed.
  std::filesystem::create_symlink("/dev/null", null_link);
  const std::string manifest = temp_.path("line.csv"), password = temp_.path("seat.pw");
  // The password file is named in the manifest and not on the command line, yet it is an input of
  // the command all the same.
  std::ofstream(manifest) << "mac,password_file\n" << LINE1_A << ",seat.pw\n";
  std::ofstream(password) << "secret1\n";
  // Ends with --report, so that a case adds just the name of the file to be refused.
  const std::string write = "write " + file + " --targets " + targets + " --yes --report ";
  const struct {
    const char* name;
    std::string args;
    const char* says;
  } cases[] = {
      {"report is a FIFO", write + fifo, "not a regular file"},
      {"report links to /dev/null", write + null_link, "not a regular file"},
      {"report is the input file", write + file, "which this command reads"},
      {"report is the targets file", write + targets, "which this command reads"},
      {"targets is a FIFO", "write " + file + " --targets " + fifo + " --yes", "not a regular file"},
      {"report is the manifest", "provision " + manifest + " --file " + file + " --yes --report " + manifest,
       "which this command reads"},
      {"report is a password file", "provision " + manifest + " --file " + file + " --yes --report " + password,
       "which this command reads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = cli(c.args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  // Compares the content, since a refusal that came after the file was opened for writing could
  // already have emptied it.
  EXPECT_EQ(file_text(manifest), "mac,password_file\n" + std::string(LINE1_A) + ",seat.pw\n") << "left as it was";
  for (const test::SimProcess* sim : {&floor_.line1, &floor_.fresh, &floor_.line2})
    EXPECT_EQ(sim->log().find("command 3"), std::string::npos) << "nothing was sent";
}

// A targets file as people write them: a byte-order mark, comments after an
// address, CR line ends.
TEST_F(CliLine, TargetsFilesTakeCommentsAndEveryLineEnd) {
  const std::string file = temp_.path("targets.kfg");
  ASSERT_EQ(cli("defaults --model 32 -o " + file).status, 0);
  const std::string targets = temp_.path("targets");
  // Holds a comment line and the first address, both ended by CR alone, and the second address
  // ended by CR LF. Two devices must come out: neither the mark at the start nor the note "seat 1"
  // may be taken for part of an address.
  std::ofstream(targets) << "\xEF\xBB\xBF# seats of line 1\r" << LINE1_A << "  # seat 1\r" << LINE1_B << "\r\n";
  const json doc = json_of("write " + file + " --targets " + targets + " --same-address --dry-run --settle 300");
  EXPECT_EQ(doc["devices"].size(), 2u) << doc.dump();
}

// A second host answering with a device's hardware address: the search lists
// it once with both addresses, and every command aimed at that hardware
// address refuses it before anything is sent.
TEST_F(CliLine, AHardwareAddressFromTwoHostsIsListedAsAmbiguousAndRefused) {
  const test::SimProcess& twin = floor_.lab.add_devices(1, "198.18.1.50", 24, 1, {"--mac", LINE1_A});
  ASSERT_TRUE(twin.ready());
  const json found = json_of("search --settle 300");
  std::size_t listed = 0;
  for (const json& device : found["devices"]) {
    if (device["mac"] != LINE1_A) continue;
    ++listed;
    // ASSERT, because the next line looks into this field of a const object.
    ASSERT_TRUE(device.contains("ambiguous")) << device.dump();
    const std::string both = device["ambiguous"]["answered_from"].dump();
    EXPECT_NE(both.find("198.18.1.10"), std::string::npos) << both;
    EXPECT_NE(both.find("198.18.1.50"), std::string::npos) << both;
  }
  // Both answers are folded into one entry; a count of two would list the hosts as two devices.
  EXPECT_EQ(listed, 1u);
  EXPECT_NE(cli("search --settle 300").out.find("AMBIGUOUS"), std::string::npos);
  const std::string file = temp_.path("twin.kfg");
  ASSERT_EQ(cli("defaults --model 32 -o " + file).status, 0);
  // Two commands name the hardware address. The third takes every device and so meets the doubled
  // one without its being named; it has to refuse as well and not write the rest.
  for (const std::string& args : {"write " + file + " --mac " + LINE1_A + " --yes", "show --mac " + std::string(LINE1_A),
                                  "write " + file + " --all --same-address --yes"}) {
    SCOPED_TRACE(args);
    const auto run = cli(args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("198.18.1.50"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--ip"), std::string::npos) << run.err;
  }
  // The cast gives both pointers the same type, which a braced list in a loop needs: one simulator
  // is const here and the other is not.
  for (const test::SimProcess* sim : {static_cast<const test::SimProcess*>(&floor_.line1), &twin})
    EXPECT_EQ(sim->log().find("command 3"), std::string::npos) << "nothing was written";
  // An IP address tells the two hosts apart where the hardware address does not, so this command
  // is accepted.
  EXPECT_EQ(cli("write " + file + " --ip 198.18.1.50 --yes").status, 0) << "by its address it can be reached";
}

// set-passwords: unicast to the device, a warning when the device answers in
// clear, and a device whose answer says no password is in force after a new
// one was set is no success.
TEST_F(CliLine, SetPasswordsBelievesOnlyWhatTheDeviceReports) {
  // This device answers in clear. The change itself succeeds, so the command ends with 0 and adds
  // a warning.
  faulty_device(floor_, "02:00:00:01:00:42", "198.18.1.42", "--plain");
  // This one takes the request but keeps no password, and its answer says so.
  const test::SimProcess& liar = faulty_device(floor_, "02:00:00:01:00:43", "198.18.1.43", "--ignore-password-writes");
  std::ofstream(temp_.path("new.pw")) << "pw-new1\n";
  const std::string passwords = " --password-file /dev/null --new-password-file " + temp_.path("new.pw");
  const auto clear = cli("set-passwords --mac 02:00:00:01:00:42" + passwords);
  EXPECT_EQ(clear.status, 0) << clear.err;
  EXPECT_NE(clear.err.find("answers unenciphered"), std::string::npos) << clear.err;
  const auto lying = cli("set-passwords --mac 02:00:00:01:00:43" + passwords);
  // The status follows from the state the device reports, not from the fact that it answered.
  EXPECT_EQ(lying.status, 1) << lying.out;
  EXPECT_NE(lying.err.find("says otherwise"), std::string::npos) << lying.err;
  // This device enciphers its answers, so the warning must not appear just because something went
  // wrong.
  EXPECT_EQ(lying.err.find("answers unenciphered"), std::string::npos);
  const std::string heard = liar.log();
  // The log names the address a request was sent to. The device's own address, and not a broadcast
  // one, shows that the request for the new password, command 4, went to this device alone.
  EXPECT_NE(heard.find("-> 198.18.1.43 port 50005: command 4"), std::string::npos) << heard;
}

// The simulator takes its password and key base from files, off its command line.
TEST_F(CliLine, TheSimulatorsPasswordComesFromAFile) {
  std::ofstream(temp_.path("device.pw")) << "s1mpw\n";
  faulty_device(floor_, "02:00:00:01:00:47", "198.18.1.47", "--password-file=" + temp_.path("device.pw"));
  std::ofstream(temp_.path("wrong.pw")) << "other\n";
  // The wrong password has to fail first. Otherwise the success of the right one would not show
  // that the simulator has read its file.
  EXPECT_EQ(cli("store-record --mac 02:00:00:01:00:47 --password-file " + temp_.path("wrong.pw")).status, 1);
  const auto right = cli("store-record --mac 02:00:00:01:00:47 --password-file " + temp_.path("device.pw"));
  EXPECT_EQ(right.status, 0) << right.err;
  // Its key base as well: the command line reads its answers under the same one.
  std::ofstream(temp_.path("key")) << "00112233445566778899aabbccdd\n";
  faulty_device(floor_, "02:00:00:01:00:48", "198.18.1.48", "--key-base-file=" + temp_.path("key"));
  // The key base is an option of the program as a whole, so it stands before the command's name.
  const auto keyed = cli("--key-base-file " + temp_.path("key") + " show --mac 02:00:00:01:00:48 --json");
  ASSERT_EQ(keyed.status, 0) << keyed.err;
  EXPECT_EQ(json::parse(keyed.out)["environment_parsed"], true) << "its answer deciphers under the key base of the file";
  // The counterpart: the same device asked without the key base file.
  const auto other = cli("show --mac 02:00:00:01:00:48 --json");
  // Either outcome will do: the command fails, or it answers without having been able to read the
  // settings.
  EXPECT_TRUE(other.status != 0 || json::parse(other.out)["environment_parsed"] != true) << "not under the build's key base";
}

// A device that took the write but lost its answer is found holding the
// file by the verification: written, said so, and not written again.
TEST_F(CliLine, AWriteWhoseAnswerWasLostIsVerifiedLikeTheRest) {
  // The device stores the first write, but its answer does not arrive. To the command this looks
  // at first like a request that was lost.
  faulty_device(floor_, "02:00:00:01:00:43", "198.18.1.43", "--lose-write-answers=1");
  const std::string file = temp_.path("answer-lost.kfg");
  ASSERT_EQ(cli("defaults --model 32 --comment held -o " + file).status, 0);
  const std::string report = temp_.path("lost.jsonl");
  // The first attempt goes unanswered, then the verification reads the device and finds the file's
  // values there. That settles the write, so neither of the two retries is used.
  const json doc =
      json_of("write " + file + " --mac 02:00:00:01:00:43 --verify --retries 2 --report " + report + " --yes");
  ASSERT_EQ(doc["writes"].size(), 1u);
  const json& outcome = doc["writes"][0];
  EXPECT_EQ(outcome["result"], 1);
  EXPECT_EQ(outcome["verified"], true);
  EXPECT_EQ(outcome["attempts"], 1) << "a device that holds the file is not written again";
  EXPECT_EQ(outcome["message"], "Written (answer lost), verified");
  EXPECT_EQ(outcome["answer_lost"], true);
  const std::vector<json> lines = report_lines(report);
  // One write and one verify. A needless second attempt would add a line of its own.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["step"], "write");
  EXPECT_EQ(lines[0]["error"], -200) << "the write's own outcome is on record as it was";
  EXPECT_EQ(lines[1]["step"], "verify");
  // The write line above keeps its error, and the good result stands in the verify line, so the
  // report shows both what happened and what came of it.
  EXPECT_EQ(lines[1]["result"], 1);
  EXPECT_EQ(lines[1]["verified"], true);
  // Without verification nothing tells that the device took it: a failure.
  EXPECT_EQ(cli("write " + file + " --mac 02:00:00:01:00:43 --yes").status, 0) << "only the first answer was lost";
  // A new device, because device 43 has already lost its one answer. Written without --verify,
  // nothing reads it back, so the unanswered write remains a failure.
  faulty_device(floor_, "02:00:00:01:00:46", "198.18.1.46", "--lose-write-answers=1");
  EXPECT_EQ(cli("write " + file + " --mac 02:00:00:01:00:46 --yes").status, 1);
}

// The simulator's lost answers count requests as they come, across runs, and
// a device keeps what it acted on even when its answer was lost.
TEST_F(CliLine, ALostWriteAnswerLosesOneAnswerAndTheWriteIsKept) {
  const std::string kept = temp_.path("kept");
  std::filesystem::create_directory(kept);
  faulty_device(floor_, "02:00:00:01:00:44", "198.18.1.44", "--lose-write-answers=1");
  // Added directly, because `faulty_device` takes a single fault and this device needs two
  // options.
  test::SimProcess& persisting =
      floor_.lab.add_devices(1, "198.18.1.45", 24, 1, {"--mac", "02:00:00:01:00:45", "--lose-write-answers=1",
                                                        "--persist", kept});
  ASSERT_TRUE(persisting.ready());
  const std::string file = temp_.path("lost.kfg");
  ASSERT_EQ(cli("defaults --model 32 --comment lost -o " + file).status, 0);
  // The same command twice for each device: the first is unanswered, the second succeeds. The
  // number of answers to lose is thus counted in the simulator and does not start again with each
  // run.
  for (const char* mac : {"02:00:00:01:00:44", "02:00:00:01:00:45"}) {
    SCOPED_TRACE(mac);
    EXPECT_EQ(cli("write " + file + " --mac " + mac + " --yes").status, 1) << "the first answer is lost";
    EXPECT_EQ(cli("write " + file + " --mac " + mac + " --yes").status, 0) << "a later run is answered";
  }
  EXPECT_TRUE(std::filesystem::exists(kept + "/020000010045.bin")) << "the write whose answer was lost was kept";
}

// A dry run ends as the run would; the report names the operator without $USER.
TEST_F(CliLine, ADryRunFailsAsTheRunWouldAndTheOperatorIsKnownWithoutUser) {
  const std::string file = temp_.path("dry.kfg");
  ASSERT_EQ(cli("defaults --model 32 -o " + file).status, 0);
  const std::string targets = temp_.path("targets");
  // The first device is on the floor; the second address belongs to none.
  std::ofstream(targets) << LINE1_A << "\n02:00:00:01:00:99\n";
  const auto dry = cli("write " + file + " --targets " + targets + " --same-address --settle 300 --dry-run");
  EXPECT_EQ(dry.status, 1) << "a listed device did not answer";
  EXPECT_NE(dry.err.find("02:00:00:01:00:99 did not answer"), std::string::npos) << dry.err;
  const std::string report = temp_.path("who.jsonl");
  // `env -u` takes the variable away for this command alone.
  const auto run = test::run_cli(temp_, "write " + file + " --mac " + LINE1_A + " --report " + report + " --yes",
                                 "env -u USER");
  ASSERT_EQ(run.status, 0) << run.err;
  // `at` throws when the report has no line, so an empty report fails here as well.
  EXPECT_NE(report_lines(report).at(0)["operator"], "") << "the login name comes from the system";
}

// A device's texts reach the terminal without their control characters: a
// comment cannot clear the screen, retitle the window or draw a line that
// looks like another device's.
TEST_F(CliLine, DeviceTextsCannotDriveTheTerminal) {
  // Holds the escape sequences that clear the screen and set the window's title, a bell, and a
  // carriage return that would overwrite the line. The last two bytes are the UTF-8 form of
  // U+009B, a single control character that some terminals take for the start of a sequence.
  faulty_device(floor_, "02:00:00:01:00:46", "198.18.1.46", "--comment=ok\x1b[2J\x1b]0;owned\x07\rfake\xc2\x9b");
  for (const std::string& args : {std::string("search --settle 300"), std::string("show --mac 02:00:00:01:00:46")}) {
    SCOPED_TRACE(args);
    const auto run = cli(args);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* control : {"\x1b", "\r", "\x07", "\xc2\x9b"})
      EXPECT_EQ(run.out.find(control), std::string::npos) << run.out;
    // One question mark stands for each control character, not for each byte. The bell and the
    // carriage return after "owned" give two, and the two bytes at the end give one. The printable
    // rest of a sequence stays as it was.
    EXPECT_NE(run.out.find("ok?[2J?]0;owned??fake?"), std::string::npos) << run.out;
  }
  const json doc = json_of("show --mac 02:00:00:01:00:46");
  // A program that reads the JSON needs the text as the device has it, and the escaped form holds
  // no raw control character that could reach a terminal.
  EXPECT_EQ(doc["record"]["comment"], "ok\x1b[2J\x1b]0;owned\x07\rfake\xc2\x9b") << "JSON keeps the text, escaped";
}


// The events of a station's record (the command's own, kept under `data`)
// for one device, oldest first.
std::vector<json> recorded_events(const test::TempDir& temp, const std::string& data, const std::string& mac) {
  // The data directory decides which record is read, so it must be the one the write under test
  // was run with.
  const auto run = test::run_cli(temp, "history --json --mac " + mac, "XDG_DATA_HOME=" + data);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out.empty() ? std::vector<json>{} : json::parse(run.out)["events"].get<std::vector<json>>();
}

// Whether the record says of `mac` that a write was verified.
bool recorded_verified(const std::vector<json>& events) {
  // An event that was not verified holds null or false here, and neither equals true.
  return std::any_of(events.begin(), events.end(), [](const json& e) { return e["verified"] == true; });
}

// A device that held the file before a write it did not answer holds it
// still; that says nothing of the write, and the outcome says so. One that
// did not hold it took the write whose answer was lost.
TEST_F(CliLine, ADeviceThatHeldTheFileBeforeAnUnansweredWriteIsSaidToHaveHeldIt) {
  const std::string file = temp_.path("held.kfg");
  ASSERT_EQ(cli("defaults --model 32 --comment held -o " + file).status, 0);
  // `held_before` says whether the device starts out with the file. It is the one thing that
  // separates the expected outcomes, since in all three cases the write goes unanswered and the
  // device holds the file afterwards.
  const struct {
    const char* name;
    std::string mac;
    std::vector<std::string> faults;
    bool held_before;
  } cases[] = {
      {"its request lost on the way", "02:00:00:01:00:51", {"--lose-write-requests=1"}, true},
      {"refused for its password, the refusal lost", "02:00:00:01:00:52",
       {"--password=s3cret", "--lose-write-answers=1"}, true},
      {"written, its answer lost", "02:00:00:01:00:53", {"--lose-write-answers=1"}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--mac", c.mac};
    args.insert(args.end(), c.faults.begin(), c.faults.end());
    // Starts the simulator with the same file that is written later.
    if (c.held_before) args.insert(args.end(), {"--environment", file});
    // `n` moves on with each device, which puts them at .51, .52 and .53.
    ASSERT_TRUE(floor_.lab.add_devices(1, test::address_plus("198.18.1.51", n++), 24, 1, args).ready());
    // A record of its own for each case, so that the events read below come from this write alone.
    const std::string data = temp_.path("record" + std::to_string(n));
    const auto run = test::run_cli(temp_, "write " + file + " --mac " + c.mac + " --verify --yes --json",
                                   "XDG_DATA_HOME=" + data);
    ASSERT_EQ(run.status, 0) << run.err;
    const json outcome = json::parse(run.out)["writes"][0];
    EXPECT_EQ(outcome["result"], 1);
    EXPECT_EQ(outcome["verified"], true);
    // The verification finds the same values in every case; what the device held before the write
    // decides which of the two messages is true.
    EXPECT_EQ(outcome["message"], c.held_before ? "Already held the file, verified" : "Written (answer lost), verified");
    // One of the two fields is present and the other absent, so a program need not read the
    // message to tell the cases apart.
    EXPECT_EQ(outcome.contains("already_held"), c.held_before);
    EXPECT_EQ(outcome.contains("answer_lost"), !c.held_before);
    EXPECT_EQ(json_of("show --mac " + c.mac)["record"]["comment"], "held") << "what the device holds";
    // Keeps the last event of each kind, which is enough where a device is written once.
    std::map<std::string, json> by_operation;
    for (const json& e : recorded_events(temp_, data, c.mac)) by_operation[e["operation"]] = e;
    EXPECT_EQ(by_operation["write"]["error"], -200) << "the write itself stays unanswered";
    EXPECT_EQ(by_operation["verify"]["verified"], true);
    // The record and the printed result have to tell the same story.
    EXPECT_EQ(by_operation["verify"]["message"], outcome["message"]);
  }
}

// A host on line 1's cable at `at` that answers each search of every
// device: in a device's name of its own when `held_before` (it holds the
// address before any write), and, once `device_log` shows that `device` was
// sent a write, in that device's name with `block` (what the write sent).
// It ends once the file `done` exists.
pid_t address_holder(const test::Namespace& cable, const platform::Ipv4Endpoint& at, const MacAddress& device,
                     std::vector<std::uint8_t> block, std::string device_log, bool held_before, std::string done) {
  // Gives the cable a second address, so that answers can be sent from the address the device is
  // told to move to.
  cable.run({"ip", "addr", "add", platform::dotted(at.address) + "/24", "dev", "eth0"});
  // Captured by copy, because the function returns while the host is still running.
  return cable.spawn([=] {
    // Two sockets: one hears the searches sent to every device, the other is bound to the host's
    // own address, so that answers carry it as their sender.
    const platform::SocketHandle heard = platform::open_udp_socket(), own = platform::open_udp_socket();
    for (const platform::SocketHandle s : {heard, own}) platform::enable_address_reuse(s);
    // `_exit` leaves the child at once, without running the exit handlers it took over from the
    // test's process.
    if (!platform::bind_socket(heard, {{0, 0, 0, 0}, PRIMARY_PORT}) || !platform::bind_socket(own, at)) _exit(5);
    const auto other = test::defaults_block(32, "another device");
    std::array<std::uint8_t, 2048> buffer;
    while (!std::filesystem::exists(done)) {
      const platform::SocketHandle sockets[] = {heard};
      std::uint8_t readable[1] = {};
      platform::Arrival arrival;
      // Waits 50 ms at most, so that the loop looks for the `done` file even when no search
      // arrives.
      if (platform::wait_readable(sockets, readable, 50) <= 0) continue;
      const long n = platform::receive_datagram(heard, buffer, arrival);
      // Too short to hold a frame's header, so there is nothing to decode. An error from the call
      // is negative and ends here too.
      if (n < static_cast<long>(FRAME_HEADER_SIZE)) continue;
      const FrameHeader h = decode_header(Bytes(buffer).first(static_cast<std::size_t>(n)));
      // Answers searches for every device and nothing else. A search for one hardware address goes
      // unanswered, and answers from other hosts are left alone.
      if (h.command != CMD_SEARCH_ALL || (h.flags & FLAG_RESPONSE)) continue;
      // Speaks as a device of its own, with another hardware address and other settings, which is
      // what shows that the address is taken.
      if (held_before) platform::send_datagram(own, test::make_reply({.mac = {0x02, 0, 0, 1, 0, 0x99}}, other), arrival.from);
      // Speaks in the device's name once the device was sent its write, with the very settings
      // that were sent. A check of name and values alone would therefore accept this answer.
      if (file_text(device_log).find(": command 3 ") != std::string::npos)
        platform::send_datagram(own, test::make_reply({.mac = device}, block), arrival.from);
    }
    platform::close_socket(heard);
    platform::close_socket(own);
  });
}

// A write that went unanswered is confirmed from the address it gives only
// when no other device answered from there before it (as far as the search
// before it heard): a host that held the address could otherwise confirm a
// write the device never had.
TEST_F(CliLine, AnAnswerFromTheNewAddressConfirmsOnlyWhereNoOtherDeviceAnswered) {
  const std::string file = temp_.path("moved.kfg");
  ASSERT_EQ(cli("defaults --model 32 --comment moved -o " + file).status, 0);
  auto env_file = std::make_unique<EnvFile>();
  ASSERT_EQ(read_env_file(file, *env_file), ENV_FILE_OK);
  // The last case is the one that may be confirmed: the search before the write asked every
  // device, and none answered from the new address. In the first and third the search could not
  // have heard another device, and in the second it did hear one.
  const struct {
    const char* name;
    bool by_mac;       // found by a search for its hardware address, which hears no other device
    bool held_before;  // another device answered from the new address before the write
    bool confirmed;
  } cases[] = {
      {"found by hardware address, the address held", true, true, false},
      {"found by a search of all, the address held", false, true, false},
      {"found by hardware address, nothing known of the address", true, false, false},
      {"found by a search of all, the address free", false, false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case has a device ending in 54 at address .54, which is to move to .70; the next
    // has 55, .55 and .71.
    const std::string mac = "02:00:00:01:00:5" + std::to_string(4 + n);
    const std::string moved_to = "198.18.1.7" + std::to_string(n);
    // `n` is raised here, after the two texts above were built, so the file names below count from
    // 1.
    test::SimProcess& device = floor_.lab.add_devices(1, test::address_plus("198.18.1.54", n++), 24, 1,
                                                      {"--mac", mac, "--silent-from-write"});
    ASSERT_TRUE(device.ready());
    production::DeviceValues values;
    // Gives the optional value an address, which the next line then fills in.
    values.ip = Ipv4{};
    ASSERT_TRUE(platform::parse_dotted(moved_to, *values.ip));
    std::vector<std::uint8_t> block;
    std::vector<production::ValueChange> changes;
    std::string error;
    // Works out the same settings the command is going to send. With any other the host's answer
    // would be turned down for its values, and the test would not show why the sender matters.
    ASSERT_TRUE(production::lay_values(env_file->block(), values, block, changes, error)) << error;
    MacAddress device_mac{};
    ASSERT_TRUE(parse_mac(mac, device_mac));
    platform::Ipv4Endpoint holder_at{{}, PRIMARY_PORT};
    platform::parse_dotted(moved_to, holder_at.address);
    const std::string done = temp_.path("done" + std::to_string(n));
    // The host has to be on the cable before the command runs, as the search before the write is
    // where it may be heard.
    const pid_t holder =
        address_holder(floor_.lab.cable(1), holder_at, device_mac, block, device.log_path(), c.held_before, done);
    const std::string targets = temp_.path("targets" + std::to_string(n)), data = temp_.path("record" + std::to_string(n));
    std::ofstream(targets) << mac << "\n";
    // By hardware address, the search asks for that device alone. By a targets file, every device
    // is asked and the list is applied to the answers, which is why a single target is written as
    // a file here.
    const std::string which = c.by_mac ? " --mac " + mac : " --targets " + targets + " --same-address --settle 500";
    const auto run = test::run_cli(temp_, "write " + file + which + " --set ip=" + moved_to + " --verify --yes --json",
                                   "XDG_DATA_HOME=" + data);
    // Creating the file ends the host's loop, and only then can the next line wait for it without
    // hanging.
    std::ofstream(done).flush();
    test::Namespace::join(holder);
    // The request did reach the device, so a missing confirmation is owed to the doubt about the
    // answer and not to a write that was not sent.
    EXPECT_NE(device.log().find(": command 3 "), std::string::npos) << "the device was sent the write";
    EXPECT_EQ(run.status, c.confirmed ? 0 : 1) << run.err;
    const json outcome = json::parse(run.out)["writes"][0];
    EXPECT_EQ(outcome["result"], c.confirmed ? 1 : -1);
    EXPECT_EQ(outcome.value("verified", false), c.confirmed);
    EXPECT_EQ(outcome["message"], c.confirmed ? "Written (answer lost), verified"
                                              : "Not confirmed: the write went unanswered, and the answer in the "
                                                "device's name may be another host's");
    // The record must not call a write verified that the command did not confirm, and must do so
    // where it did.
    EXPECT_EQ(recorded_verified(recorded_events(temp_, data, mac)), c.confirmed);
  }
}

// A stop (an interrupt, a service stop) closes the planned event of every
// device it came before, so that the record tells them from a write whose
// outcome is unknown; every device that took a write has its write event.
TEST_F(CliLine, AStopClosesThePlannedEventOfEveryDeviceNotSent) {
  const std::string persisted = temp_.path("stored");
  const test::SimProcess& devices = floor_.lab.add_devices(
      1, "198.18.1.60", 24, 4, {"--mac", "02:00:00:01:00:60", "--delay-ms", "800", "--persist", persisted});
  ASSERT_TRUE(devices.ready());
  const std::string targets = temp_.path("targets");
  std::ofstream(targets) << SLOW_TARGETS;
  for (const std::string signal : {"INT", "TERM"}) {
    SCOPED_TRACE(signal);
    std::filesystem::remove_all(persisted);
    std::filesystem::create_directory(persisted);
    // Emptied so that the writes of the run before neither set off the signal too early nor count
    // as heard in the checks below.
    std::filesystem::resize_file(devices.log_path(), 0);
    // Each run's file differs from what the devices hold, so each write is stored anew.
    const std::string file = temp_.path(signal + ".kfg"), data = temp_.path("record-" + signal);
    ASSERT_EQ(cli("defaults --model 32 --comment '" + signal + "' -o " + file).status, 0);
    const test::CliOutcome run =
        run_and_signal(temp_, "write " + file + " --targets " + targets + " --same-address --parallel 1 --yes --json",
                       devices.log_path(), signal, "XDG_DATA_HOME=" + data);
    EXPECT_EQ(run.status, 1) << run.err;
    std::set<std::string> stored;
    // Which devices took the write is read from the simulator's files, so the record is measured
    // against the devices and not against the command's output.
    for (const auto& entry : std::filesystem::directory_iterator(persisted)) stored.insert(entry.path().stem().string());
    std::size_t not_sent = 0;
    for (int k = 0; k < 4; ++k) {
      const std::string mac = "02:00:00:01:00:6" + std::to_string(k);
      SCOPED_TRACE(mac);
      // A multiset, so that an event recorded twice would show as well.
      std::multiset<std::string> operations;
      for (const json& e : recorded_events(temp_, data, mac)) operations.insert(e["operation"].get<std::string>());
      EXPECT_EQ(operations.count("planned"), 1u);
      std::string name = mac;
      std::erase(name, ':');
      if (stored.contains(name)) {
        // The exact set: a device that took the write must not carry a "not-sent" event beside it.
        EXPECT_EQ(operations, (std::multiset<std::string>{"planned", "write"})) << "the device took the write";
        continue;
      }
      EXPECT_EQ(operations, (std::multiset<std::string>{"planned", "not-sent"}));
      // The other direction: a device recorded as not sent must not have heard a write at all,
      // whether or not it stored one.
      EXPECT_EQ(devices.log().find("-> 198.18.1.6" + std::to_string(k) + " port 50005: command 3"), std::string::npos)
          << "recorded as not sent, yet the device heard a write";
      ++not_sent;
    }
    EXPECT_EQ(not_sent, 2u) << "the device in flight was finished and no further one started";
    // The printed result and the record agree on how many devices were left.
    EXPECT_EQ(json::parse(run.out)["not_written"].size(), not_sent);
  }
}

// A CSV text's records as cells, unquoted (a quoted cell may hold a line end).
std::vector<std::vector<std::string>> csv_records(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  // Starts with one empty cell, so that there is always a last cell to add characters to.
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    // Inside quotes a doubled quote stands for one, and the second is passed over. This has to be
    // looked at first, or the pair would close the cell and open it again and the quote would be
    // lost.
    if (quoted && c == '"' && k + 1 < text.size() && text[k + 1] == '"') cells.back() += '"', ++k;
    else if (c == '"') quoted = !quoted;
    else if (c == ',' && !quoted) cells.emplace_back();
    else if (c == '\n' && !quoted) records.push_back(std::exchange(cells, std::vector<std::string>(1)));
    else cells.back() += c;
  }
  // A record is added at its line end, so text after the last line end is not returned. The row
  // a,"x, y" gives two cells, a and x, y.
  return records;
}

// A CSV text's rows, by the names of its header.
std::vector<std::map<std::string, std::string>> csv_rows(const std::string& text) {
  const std::vector<std::vector<std::string>> records = csv_records(text);
  std::vector<std::map<std::string, std::string>> rows;
  // Starts at 1 because record 0 is the heading, which gives the names.
  for (std::size_t r = 1; r < records.size(); ++r) {
    EXPECT_EQ(records[r].size(), records[0].size()) << text;
    std::map<std::string, std::string>& row = rows.emplace_back();
    // Stops at the shorter of the two, so that a row of the wrong length fails the check above and
    // does not read past an end.
    for (std::size_t k = 0; k < std::min(records[r].size(), records[0].size()); ++k) row[records[0][k]] = records[r][k];
  }
  return rows;
}

// What a spreadsheet would run: a cell that starts as a formula and is no number.
bool runs_as_formula(const std::string& cell) {
  // A minus sign followed by digits alone is a number, so -200 passes, while a text such as -1+2
  // does not.
  static const std::regex number("-?[0-9]+");
  return !cell.empty() && std::string("=+-@\t\r").find(cell[0]) != std::string::npos &&
         !std::regex_match(cell, number);
}

// The record's CSV and the report's show a station or a file named like a
// formula as text, so that a spreadsheet never runs it, while the numbers
// (a failed attempt's error code, -200) stay numbers; the record itself
// keeps the names as they were given.
TEST_F(CliLine, CsvExportsShowFormulasAsTextAndKeepNumbers) {
  // The first request is lost, which gives both exports a failed attempt with a negative error
  // code to show.
  faulty_device(floor_, "02:00:00:01:00:41", "198.18.1.41", "--lose-write-requests=1");
  // Both names start with an equals sign, the mark of a formula.
  const std::string file = "=HYPERLINK(A1).kfg", station = "=cmd|' /C calc'!A0";
  ASSERT_EQ(cli("defaults --model 32 -o '" + temp_.path(file) + "'").status, 0);
  const std::string report = temp_.path("line.csv");
  // Changes into the directory first, so that the file can be named without a path. With one, the
  // text would start with a slash and would not look like a formula. The station is put in double
  // quotes because it holds single ones.
  const auto run = test::run_cli(temp_,
                                 "write '" + file + "' --mac 02:00:00:01:00:41 --retries 1 --station \"" + station +
                                     "\" --report " + report + " --yes",
                                 "cd " + temp_.path("") + ";");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto history = cli("history --csv");
  ASSERT_EQ(history.status, 0) << history.err;
  // The two exports name the column of the step differently, so each brings its own name for it.
  const struct {
    const char* name;
    std::string text;
    const char* file_column;
    const char* step_column;
  } exports[] = {{"report", file_text(report), "file", "step"}, {"history", history.out, "file", "operation"}};
  for (const auto& e : exports) {
    SCOPED_TRACE(e.name);
    const auto rows = csv_rows(e.text);
    ASSERT_GE(rows.size(), 2u) << e.text;
    int failed = 0;
    for (const auto& row : rows) {
      for (const auto& [name, cell] : row) EXPECT_FALSE(runs_as_formula(cell)) << name << ": " << cell;
      // A single quote in front makes a spreadsheet take the cell as text.
      EXPECT_EQ(row.at(e.file_column), "'" + file);
      if (row.contains("station")) {
        EXPECT_EQ(row.at("station"), "'" + station);
      }
      if (row.at(e.step_column) != "write" || row.at("result") != "-1") continue;
      EXPECT_EQ(row.at("error"), "-200") << "a number, as it was";
      ++failed;
    }
    // Guards the check inside the loop: without a failed attempt among the rows, the number would
    // not have been compared at all.
    EXPECT_EQ(failed, 1) << "the lost request's attempt: " << e.text;
  }
  // JSON is not opened as a spreadsheet, so the names stand here without the added quote.
  for (const json& e : json_of("history")["events"]) {
    EXPECT_EQ(e["station"], station) << "the record keeps the name as it was given";
    EXPECT_EQ(e["file"], file);
  }
}

// A station's name that would not show as one line of the history (or an
// empty one, which means every station to its filter) is refused before
// anything is sent; the operator is the account's, whatever $USER says; and
// the history's text shows every recorded text as a device's is shown.
TEST_F(CliLine, NamesCannotForgeTheHistory) {
  const std::string file = temp_.path("names.kfg");
  ASSERT_EQ(cli("defaults --model 32 -o " + file).status, 0);
  const std::string write = "write " + file + " --mac " + LINE1_A + " --yes";
  // The names hold a line end, an escape sequence, a carriage return or too many characters, or
  // none at all. The shell's `printf` makes the control characters, and one name comes through the
  // environment, which has to meet the same rule as the option.
  const struct {
    std::string args;
    std::string env;
  } refused[] = {
      {write + " --station ''", ""},
      {write + " --station \"$(printf 'line1\\n2026-12-16T08:00:00.000Z  line2')\"", ""},
      {write + " --station \"$(printf 'line1\\033[2J')\"", ""},
      {write + " --station " + std::string(65, 'x'), ""},
      {write, "KAVESH_STATION=\"$(printf 'line1\\rline2')\""},
      {"history --station ''", ""},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.args + " " + r.env);
    const auto run = test::run_cli(temp_, r.args, r.env);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("station's name"), std::string::npos) << run.err;
    // The refusal must not repeat the name's control characters on the terminal either.
    EXPECT_EQ(run.err.find_first_of("\x1b\r"), std::string::npos) << run.err;
  }
  EXPECT_EQ(floor_.line1.log().find("command 3"), std::string::npos) << "nothing was written";
  // Refused before the record is touched: not even a planned event is left.
  EXPECT_EQ(json_of("history")["events"].size(), 0u);

  // A file's name may hold such characters, so here they are not refused but made harmless when
  // shown.
  const std::string named = temp_.path("file\x1b]0;owned\x07.kfg");
  std::filesystem::copy_file(file, named);
  // The variable holds a line end and what looks like a further event, which would add a line to
  // the history if it were taken as the operator.
  const auto run = test::run_cli(temp_, "write '" + named + "' --mac " + LINE1_A + " --yes --station line1",
                                 "USER=\"$(printf 'root\\n2026-12-16T08:00:00.000Z  line9  mallory')\"");
  ASSERT_EQ(run.status, 0) << run.err;
  const json events = json_of("history")["events"];
  ASSERT_EQ(events.size(), 2u) << "planned and written";
  // Looks the account up by the user id the test runs under, which the environment cannot change.
  const passwd* account = getpwuid(geteuid());
  ASSERT_NE(account, nullptr);
  for (const json& e : events) EXPECT_EQ(e["operator"], account->pw_name);
  const std::string text = cli("history").out;
  // Two events and the heading. A line end that got through from any of the texts would make it
  // four.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << "the heading, then a line per event: " << text;
  EXPECT_EQ(text.find_first_of("\x1b\x07"), std::string::npos) << text;
  EXPECT_NE(text.find("file?]0;owned?.kfg"), std::string::npos) << text;
}

// The text form of the history heads its columns and lines every event up
// under them; a planned event says "planned" once (what came of it is the
// write event's). Without a plant's record named, nothing is said to wait
// for one: the events stay at the station.
TEST_F(CliLine, HistoryHeadsItsColumnsAndStatusWaitsForNoPlantUnnamed) {
  const std::string file = temp_.path("history.kfg");
  ASSERT_EQ(cli("defaults --model 32 -o " + file).status, 0);
  // With --verify the device gives three events, planned, write and verify, which the lines below
  // are compared with in that order.
  ASSERT_EQ(cli("write " + file + " --mac " + LINE1_A + " --verify --yes").status, 0);
  const auto history = cli("history");
  ASSERT_EQ(history.status, 0) << history.err;
  std::istringstream in(history.out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << "the heading, planned, write, verify: " << history.out;
  const std::string& heading = lines[0];
  EXPECT_TRUE(heading.starts_with("TIME ")) << heading;
  // The positions of the headings are the expected starts of the columns, so the widths need not
  // be written down here.
  const std::size_t event = heading.find("EVENT"), device = heading.find("DEVICE"), address = heading.find("ADDRESS"),
                    result = heading.find("RESULT"), verified = heading.find("VERIFIED");
  // ASSERT for the last column used, as `compare` throws for a position beyond the end of a line.
  ASSERT_NE(verified, std::string::npos) << heading;
  EXPECT_NE(heading.find("MESSAGE"), std::string::npos) << heading;
  // A trailing blank in an expected text shows that the cell ends there, so that a longer word
  // with the same start would not pass.
  const struct {
    const char* operation;
    const char* result;
    const char* verified;
  } expected[] = {{"planned", "- ", "- "}, {"write", "done ", "- "}, {"verify", "done ", "verified "}};
  for (std::size_t k = 0; k < std::size(expected); ++k) {
    // The columns count characters: the ellipsis of a long file's cut start
    // is one.
    const std::string line = std::regex_replace(lines[k + 1], std::regex("\xE2\x80\xA6"), "~");
    SCOPED_TRACE(line);
    EXPECT_EQ(line.compare(event, std::strlen(expected[k].operation), expected[k].operation), 0);
    EXPECT_EQ(line.compare(device, std::strlen(LINE1_A), LINE1_A), 0) << "under its heading";
    EXPECT_EQ(line.compare(address, test::LINE1_ADDRESS.size(), test::LINE1_ADDRESS), 0);
    EXPECT_EQ(line.compare(result, std::strlen(expected[k].result), expected[k].result), 0);
    EXPECT_EQ(line.compare(verified, std::strlen(expected[k].verified), expected[k].verified), 0);
  }
  // The first and the last place where the word occurs are the same, so it stands there once.
  EXPECT_EQ(lines[1].find("planned"), lines[1].rfind("planned")) << "said once";

  const auto status = cli("record status");
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.out.find("wait"), std::string::npos) << "no plant is named: " << status.out;
  EXPECT_NE(status.out.find("No plant's record is named"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("3 event(s)"), std::string::npos) << status.out;
  // The same record with a plant's record named: now the three events are counted as waiting for
  // it. The command ends with 0, as it reports what is waiting and needs no answer from the other
  // side.
  const auto named = test::run_cli(temp_, "record status", "KAVESH_RECORD_TO=postgresql://line1@192.0.2.1/kavesh");
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_NE(named.out.find("3 event(s), the oldest from "), std::string::npos) << named.out;
  EXPECT_NE(named.out.find("wait for the plant's record postgresql://line1@192.0.2.1/kavesh."), std::string::npos)
      << named.out;
}

}  // namespace
}  // namespace kavesh
