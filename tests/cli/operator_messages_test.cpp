// What the operator reads on the plant floor when a command does not go as
// asked: a device named that did not answer, a file of another product, a
// confirmation declined, and what a verification found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <nlohmann/json.hpp>

#include "tests/cli/cli_runner.h"
#include "tests/net/floor.h"

namespace kavesh {
namespace {

using nlohmann::json;

// The first octet 02 has the locally administered bit set, so neither address can be one that a
// manufacturer assigned.
constexpr const char* LINE1_MAC_A = "02:00:00:01:00:01";
constexpr const char* LINE1_MAC_B = "02:00:00:01:00:02";
// The no-response text's first sentence, as the string table has it.
constexpr const char* NO_RESPONSE_SENTENCE = "No respone from the Orvix(s).";
// The floor's devices that answer a search of every device: three and the
// fresh one behind eth1, two behind eth2.
constexpr int FLOOR_DEVICES = 6;
// A write request in the simulator's log.
constexpr const char* WRITE_HEARD = "command 3";

// Googletest builds a new fixture for each test, so a write or an added device in one test cannot
// show in another's log or count.
class CliMessages : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running against a floor that is not up.
  void SetUp() override { ASSERT_TRUE(floor_.ready()); }
  test::CliOutcome cli(const std::string& args) { return test::run_cli(temp_, args); }
  // Makes a settings file for model 32, the product the refusal test knows as XKB-P72, and returns
  // its path. The comment is put between single quotes, so it may hold spaces but no single quote.
  // EXPECT stands here because ASSERT needs a function that returns void.
  std::string sample(const std::string& name, const std::string& comment) {
    const std::string file = temp_.path(name);
    EXPECT_EQ(cli("defaults --model 32 --comment '" + comment + "' -o " + file).status, 0);
    return file;
  }

  test::TempDir temp_;
  test::Floor floor_;
};

TEST_F(CliMessages, ADeviceNamedThatDidNotAnswerIsNamedAmongThoseThatDid) {
  // Checks the count first: the expected lines below are built from it, and a missing device would
  // otherwise look like a wrong message.
  ASSERT_EQ(json::parse(cli("search --json").out)["devices"].size(), static_cast<std::size_t>(FLOOR_DEVICES));
  const std::string file = sample("named.kfg", "named");
  const std::string absent = "00:1a:2b:00:00:01";
  const std::string among = " among the " + std::to_string(FLOOR_DEVICES) + " that answered.";
  // Devices named by MAC give "No device 00:1a:2b:00:00:01 among the 6 that answered."; one named
  // by address has "at" before it.
  const struct {
    std::string args;
    std::string line;
  } cases[] = {
      {"backup --mac " + absent + " -o " + temp_.path("kept.kfg"), "No device " + absent + among},
      {"show --mac " + absent, "No device " + absent + among},
      {"write " + file + " --mac " + absent + " --yes", "No device " + absent + among},
      {"read-data --mac " + absent, "No device " + absent + among},
      {"search --ip 198.18.1.99", "No device at 198.18.1.99" + among},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto run = cli(c.args);
    EXPECT_EQ(run.status, 1);
    // The text stands as it was, the line follows it.
    EXPECT_NE(run.err.find(std::string("kavesh-cli: ") + NO_RESPONSE_SENTENCE), std::string::npos) << run.err;
    // The newline in front pins the whole line, so extra words before "No device" fail as surely
    // as text after it.
    EXPECT_TRUE(run.err.ends_with("\n" + c.line + "\n")) << run.err;
  }
  const auto as_json = cli("search --ip 198.18.1.99 --json");
  // Parsing empty output would throw, so this stops the test with a plain failure instead.
  ASSERT_FALSE(as_json.out.empty());
  EXPECT_TRUE(json::parse(as_json.out)["message"].get<std::string>().ends_with("\nNo device at 198.18.1.99" + among));
  EXPECT_EQ(floor_.line1.log().find(WRITE_HEARD), std::string::npos) << "nothing was written";
}

TEST_F(CliMessages, AFileOfAnotherProductIsRefusedBeforeAnythingIsSent) {
  // The reference is kept because this device's own log is read at the end.
  test::SimProcess& other =
      floor_.lab.add_devices(1, "198.18.1.43", 24, 1, {"--mac", "02:00:00:01:00:43", "--model", "41"});
  ASSERT_TRUE(other.ready());
  std::string other_product;
  const json models = json::parse(cli("models --json").out);
  // The product's name is looked up by its code, so the expected refusal follows the command's own
  // model list.
  for (const json& m : models["models"])
    if (m["code"] == 41) other_product = m["name"].get<std::string>();
  ASSERT_FALSE(other_product.empty());
  const std::string file = sample("xkb.kfg", "wrong product");
  const std::string refusal =
      "02:00:00:01:00:43 is a " + other_product + ", the file " + file + " is for XKB-P72: nothing was written.";
  // Named by address or by MAC, the device appears in the refusal by its MAC.
  for (const char* named : {"--mac 02:00:00:01:00:43", "--ip 198.18.1.43"}) {
    SCOPED_TRACE(named);
    const auto run = cli("write " + file + " " + named + " --yes");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // The whole text is compared, so a second message or a warning beside the refusal fails too.
    EXPECT_EQ(run.err, "kavesh-cli: " + refusal + "\n");
    const auto as_json = cli("write " + file + " " + named + " --yes --json");
    ASSERT_EQ(as_json.status, 2) << as_json.out;
    const json doc = json::parse(as_json.out);
    EXPECT_EQ(doc["device_product"], other_product);
    EXPECT_EQ(doc["file_product"], "XKB-P72");
  }
  EXPECT_EQ(cli("write " + file + " --ip 198.18.1.43 --dry-run").status, 2) << "a dry run ends as the run would";
  EXPECT_EQ(other.log().find(WRITE_HEARD), std::string::npos) << "the device heard no write";
}

TEST_F(CliMessages, AVerifiedWriteSaysSoInItsLine) {
  floor_.lab.add_devices(1, "198.18.1.40", 24, 1, {"--mac", "02:00:00:01:00:40", "--store-differently"});
  const std::string file = sample("verified.kfg", "checked");
  const std::string done = "Writing the environment variables has been successfully completed";
  // The temporary stream closes at the end of this statement, so the rows are on disk before a
  // command reads them. They name no settings file; --file supplies it.
  std::ofstream(temp_.path("m.csv")) << "mac,comment\n" << LINE1_MAC_B << ",by row\n";
  const struct {
    std::string args;
    int status;
    std::string line_end;
  } cases[] = {
      {"write " + file + " --mac " + LINE1_MAC_A + " --yes", 0, ": " + done + ".\n"},
      {"write " + file + " --mac " + LINE1_MAC_A + " --verify --yes", 0, ": " + done + ", verified.\n"},
      {"provision " + temp_.path("m.csv") + " --file " + file + " --verify --yes", 0, ": " + done + ", verified.\n"},
      {"write " + file + " --mac 02:00:00:01:00:40 --verify --yes", 1,
       ": The device does not hold what was written (items 7/0). Writing has failed.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto run = cli(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(run.out.ends_with(c.line_end)) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << "one line for the one device";
  }
}

// kavesh-cli run on a pseudo-terminal (util-linux script), its question
// answered with `answer`: the terminal's whole output and the exit status.
std::pair<std::string, int> run_on_terminal(const std::string& args, const std::string& answer) {
  // With -e script exits with the command's own status, and with -c it runs the quoted command.
  // The answer serves as printf's format and the arguments sit in single quotes, so neither may
  // hold a single quote, nor the answer a percent sign.
  const std::string command =
      "printf '" + answer + "\\n' | script -qec '" KAVESH_CLI " " + args + "' /dev/null 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  // The bytes carry no terminating null, so each chunk is appended by its length, the short last
  // one included.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  // An end by signal gives -1, which no exit status can equal.
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST_F(CliMessages, AConfirmationDeclinedSaysNothingWasWritten) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) for a terminal";
  const std::string file = sample("declined.kfg", "declined");
  std::ofstream(temp_.path("m.csv")) << "mac,comment\n" << LINE1_MAC_B << ",by row\n";
  // Neither command has --yes, so the question is asked.
  for (const std::string& args : {"write " + file + " --mac " + std::string(LINE1_MAC_A),
                                 "provision " + temp_.path("m.csv") + " --file " + file}) {
    SCOPED_TRACE(args);
    const auto [out, status] = run_on_terminal(args, "n");
    EXPECT_EQ(status, 1);
    // A terminal usually ends lines with carriage return and newline and may echo the answer, so
    // the texts are searched for, not matched at the end.
    EXPECT_NE(out.find("[y/N]"), std::string::npos) << out << " (the question was asked on the terminal)";
    EXPECT_NE(out.find("kavesh-cli: Nothing was written."), std::string::npos) << out;
  }
  EXPECT_EQ(floor_.line1.log().find(WRITE_HEARD), std::string::npos) << "nothing was written";
}

}  // namespace
}  // namespace kavesh
