// kavesh-cli on a network that looks like a plant floor (two adapters, a
// device on a foreign subnet), in this test's own namespace.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/net.h"
#include "protocol/interfaces.h"
#include "tests/cli/cli_runner.h"
#include "tests/net/floor.h"

using namespace kavesh::detail;

namespace kavesh {
namespace {

using nlohmann::json;

// Every test has its own floor of six devices: four behind eth1, one of them factory-fresh, and
// two behind eth2. The counts and lists expected below rest on that.
class CliLab : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(floor_.ready()); }
  test::CliOutcome cli(const std::string& args) { return test::run_cli(temp_, args); }

  // Keeps the printed order, so a comparison with a list also checks that the search sorts by
  // hardware address.
  static std::vector<std::string> macs_of(const json& doc) {
    std::vector<std::string> macs;
    for (const json& d : doc["devices"]) macs.push_back(d["mac"]);
    return macs;
  }

  test::TempDir temp_;
  test::Floor floor_;
};

TEST_F(CliLab, InterfacesListsTheAdaptersByName) {
  const auto listed = cli("interfaces --json");
  ASSERT_EQ(listed.status, 0) << listed.err;
  const json doc = json::parse(listed.out);
  // The loopback adapter, eth1 and eth2. ASSERT, because the fixed indexes below need all three.
  ASSERT_EQ(doc["interfaces"].size(), 3u);
  EXPECT_EQ(doc["interfaces"][0]["name"], "lo");
  EXPECT_EQ(doc["interfaces"][0]["loopback"], true);
  const json& eth2 = doc["interfaces"][2];
  EXPECT_EQ(eth2["name"], "eth2");
  EXPECT_EQ(eth2["address"], "198.18.2.1");
  EXPECT_EQ(eth2["mask"], "255.255.255.0");
  EXPECT_EQ(eth2["broadcast"], "198.18.2.255");
  EXPECT_EQ(eth2["up"], true);
  EXPECT_EQ(eth2["loopback"], false);
  EXPECT_NE(cli("interfaces").out.find("eth1\t198.18.1.1\tmask 255.255.255.0"), std::string::npos);
}

TEST_F(CliLab, SearchByAddressOnAHostWithAdaptersNeedsNoInterface) {
  const auto one = cli("search --ip 198.18.2.11 --json");
  ASSERT_EQ(one.status, 0) << one.err;
  // Comparing with a list of one also shows that no other device was reported.
  EXPECT_EQ(macs_of(json::parse(one.out)), std::vector<std::string>{"02:00:00:02:00:02"});
  const auto nobody = cli("search --ip 198.18.2.99 --json");
  EXPECT_EQ(nobody.status, 1);
  EXPECT_EQ(json::parse(nobody.out)["error"], -200) << "no answer, not a system error";
}

TEST_F(CliLab, InterfaceByNameLimitsTheSearch) {
  const auto eth2 = cli("search --interface eth2 --json");
  ASSERT_EQ(eth2.status, 0) << eth2.err;
  EXPECT_EQ(macs_of(json::parse(eth2.out)), (std::vector<std::string>{"02:00:00:02:00:01", "02:00:00:02:00:02"}));
  // An adapter can be given by its address as well as by its name. The factory-fresh device is
  // listed too, although its own address lies outside eth1's subnet.
  const auto eth1 = cli("search --interface 198.18.1.1 --json");
  EXPECT_EQ(macs_of(json::parse(eth1.out)),
            (std::vector<std::string>{"00:1a:2b:ff:00:01", "02:00:00:01:00:01", "02:00:00:01:00:02",
                                      "02:00:00:01:00:03"}));
  const auto unknown = cli("search --interface eth9");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("kavesh-cli interfaces"), std::string::npos) << unknown.err;
}

TEST_F(CliLab, FactoryFreshDeviceOnAForeignSubnetIsWrittenAndFoundAgain) {
  const std::string file = temp_.path("line7.kfg");
  ASSERT_EQ(cli("defaults --model 32 --comment 'line 7 station 3' -o " + file).status, 0);
  const auto written = cli("write " + file + " --mac 00:1a:2b:ff:00:01 --yes --json");
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(json::parse(written.out)["writes"][0]["result"], 1);
  const json again = json::parse(cli("search --json").out);
  // Without this flag the test would pass when the device is missing from the second search, as
  // the loop would then check nothing.
  bool seen = false;
  for (const json& d : again["devices"]) {
    if (d["mac"] != "00:1a:2b:ff:00:01") continue;
    seen = true;
    EXPECT_EQ(d["comment"], "line 7 station 3");
    EXPECT_EQ(d["host"], "10.1.0.1");
  }
  EXPECT_TRUE(seen) << again.dump();
}

TEST_F(CliLab, SearchesThatEndWhenTheAnswersDo) {
  const auto settled = cli("search --settle 150 --repeat 1 --json");
  ASSERT_EQ(settled.status, 0) << settled.err;
  EXPECT_EQ(json::parse(settled.out)["devices"].size(), 6u);
  const auto two = cli("search --expect 2 --json");
  ASSERT_EQ(two.status, 0) << two.err;
  // At least two and not exactly two, as further answers may arrive together with the one that
  // ends the search.
  EXPECT_GE(json::parse(two.out)["devices"].size(), 2u);
  const std::string file = temp_.path("settle.kfg");
  ASSERT_EQ(cli("defaults --model 32 --comment settled -o " + file).status, 0);
  // --same-address is needed because one fixed address for several devices is otherwise refused.
  const auto written = cli("write " + file + " --all --expect 6 --settle 150 --same-address --yes --json");
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(json::parse(written.out)["writes"].size(), 6u);
}

TEST_F(CliLab, SaysOnceWhatALimitedReceiveBufferCosts) {
  // kavesh-cli may have what this process may have: beyond net.core.rmem_max
  // only with CAP_NET_ADMIN (refused to an unprivileged user).
  const platform::SocketHandle probe = platform::open_udp_socket();
  // Asks for the size through the platform layer and takes what the system grants, which depends
  // on the host and on this process's rights. The expected notice is built from it: 212992 bytes
  // granted would read "limited to 208 KiB".
  const int granted = platform::enlarge_receive_buffer(probe, RECEIVE_BUFFER_BYTES);
  platform::close_socket(probe);
  const auto found = cli("search");
  ASSERT_EQ(found.status, 0) << found.err;
  const std::string notice = "receive buffer limited to " + std::to_string(granted / 1024) + " KiB";
  const std::size_t at = found.err.find(notice);
  // Either branch can run, depending on the host: a short buffer must be mentioned once, a
  // sufficient one leaves standard error empty.
  if (granted < RECEIVE_BUFFER_ENOUGH_BYTES) {
    EXPECT_NE(at, std::string::npos) << found.err;
    EXPECT_EQ(found.err.find(notice, at + 1), std::string::npos) << "said once";
  } else {
    EXPECT_EQ(found.err, "");
  }
  // The plain listing has one line per device and no heading, so six line ends are six devices.
  EXPECT_EQ(std::count(found.out.begin(), found.out.end(), '\n'), 6) << "every device all the same";
}

}  // namespace
}  // namespace kavesh
