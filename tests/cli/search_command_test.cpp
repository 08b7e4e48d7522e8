// kavesh-cli search against kavesh-sim, in this test's own namespace.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/cli/cli_runner.h"
#include "tests/net/private_network.h"

namespace kavesh {
namespace {

using nlohmann::json;

// Each test starts the command line as a new process with its own TempDir and compares exit
// status, stdout and stderr separately: found devices go to stdout, failure text to stderr. Where
// devices are wanted, a SimHost has to report ready before the first search. Status 0 means
// something was found, 1 that nothing was, and 2 that the arguments were refused.
TEST(CliSearch, ListsDevicesAsTheResultsListDoes) {
  test::TempDir temp;
  test::SimHost sim(0, 2, {"--comment", "line 7", "--mac", "00:11:22:33:44:55"});
  ASSERT_TRUE(sim.ready());
  const auto text = test::run_cli(temp, "search");
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "127.0.0.10  [00:11:22:33:44:55 - XKB-P72] - line 7\n127.0.0.11  [00:11:22:33:44:56 - XKB-P72] - line 7\n");
  EXPECT_EQ(text.err, "") << "no progress indicator without a terminal";

  const auto one = test::run_cli(temp, "search --ip 127.0.0.11 --json");
  ASSERT_EQ(one.status, 0) << one.err;
  const json doc = json::parse(one.out);
  EXPECT_EQ(doc["result"], 1);
  EXPECT_EQ(doc["error"], 0);
  ASSERT_EQ(doc["devices"].size(), 1u) << "a new process knows only the device it searched for";
  const json& d = doc["devices"][0];
  EXPECT_EQ(d["mac"], "00:11:22:33:44:56");
  EXPECT_EQ(d["host"], "127.0.0.11");
  EXPECT_EQ(d["model"], "XKB-P72");
  EXPECT_EQ(d["comment"], "line 7");
  EXPECT_EQ(d["found_by"], "address");
  EXPECT_EQ(d["sender_port"], 50005);
  EXPECT_EQ(d["family_id"], 16);
  EXPECT_EQ(d["product_id"], 32);
  EXPECT_EQ(d["firmware"], "1.5.3");
  EXPECT_EQ(d["enciphered"], true);
  EXPECT_EQ(d["capabilities"], json::array({6, 10}));
  EXPECT_EQ(d["environment_parsed"], true);
}

TEST(CliSearch, NothingFoundAndNoAnswer) {
  test::TempDir temp;
  // Nothing found is one failure, by broadcast as by address, with the
  // same text.
  const auto none = test::run_cli(temp, "search --json");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(json::parse(none.out)["devices"].size(), 0u);
  // With --json a failed search still prints a whole document, so a script can parse stdout even
  // when the status is 1.
  EXPECT_EQ(json::parse(none.out)["result"], -1);
  EXPECT_EQ(json::parse(none.out)["error"], -200);
  const auto none_text = test::run_cli(temp, "search");
  EXPECT_EQ(none_text.status, 1);
  EXPECT_NE(none_text.err.find("No respone from the Orvix(s)."), std::string::npos) << none_text.err;
  const auto silent = test::run_cli(temp, "search --ip 127.0.0.77");
  EXPECT_EQ(silent.status, 1);
  EXPECT_NE(silent.err.find("No respone from the Orvix(s)."), std::string::npos) << silent.err;
  const auto silent_json = test::run_cli(temp, "search --ip 127.0.0.77 --json");
  EXPECT_EQ(json::parse(silent_json.out)["error"], -200);
  // 70000 is past 65535, the highest port number.
  EXPECT_EQ(test::run_cli(temp, "search --interface nonsense").status, 2);
  EXPECT_EQ(test::run_cli(temp, "search --port 70000").status, 2);
}

TEST(CliSearch, InterfaceLimitsTheSearch) {
  test::TempDir temp;
  test::SimHost far(9, 1, {});
  ASSERT_TRUE(far.ready());
  // The expected address is the host's own with its last number replaced by 2. Without a comment,
  // the line ends after the model.
  EXPECT_EQ(test::run_cli(temp, "search --interface " + far.local_address()).out,
            far.local_address().substr(0, far.local_address().rfind('.')) + ".2  [02:00:00:00:00:01 - XKB-P72]\n");
  // The far device is still running here, so the empty output comes from the interface chosen.
  EXPECT_EQ(test::run_cli(temp, "search --interface 127.0.0.1").out, "");
}

}  // namespace
}  // namespace kavesh
