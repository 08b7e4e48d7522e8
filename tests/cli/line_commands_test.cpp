// The production line's commands on a network that looks like a plant floor:
// what a device holds (show), kept and cloned (backup, write), checked
// against what each device reports afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

}  // namespace
}  // namespace kavesh
