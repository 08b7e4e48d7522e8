// The production line's commands on a network that looks like a plant floor:
// what a device holds (show), kept and cloned (backup, write), checked
// against what each device reports afterwards.
#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace
}  // namespace kavesh
