// What a careless operator or a broken pipeline gives the command line: an
// output that cannot be written, a report aimed at the station's own record,
// a value given twice, a date that does not exist, a device listed twice, a
// relative home folder. Each is refused or fails loudly, and nothing is
// reported as done that was not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/cli/cli_runner.h"
#include "tests/net/floor.h"

namespace kavesh {
namespace {

using nlohmann::json;

constexpr const char* CARELESS_DEVICE = "02:00:00:01:00:01";
constexpr const char* WRITE_REQUEST = "command 3";
constexpr const char* CUT_OUTPUT = "standard output could not be written whole";

class CliCareless : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(floor_.ready());
    ASSERT_EQ(cli("defaults --model 32 -o " + file_).status, 0);
  }
  test::CliOutcome cli(const std::string& args, const std::string& env = "") {
    return test::run_cli(temp_, args, env);
  }
  bool device_was_written() const { return floor_.line1.log().find(WRITE_REQUEST) != std::string::npos; }
  static std::string record_path() {
    return (std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "kavesh" / "record.sqlite3").string();
  }

  test::TempDir temp_;
  test::Floor floor_;
  const std::string file_ = temp_.path("careless.kfg");
};

// An output that a full disk cuts short fails the command (exit 1, said on
// standard error) though the command's work was done: a script must not take
// a cut document for a whole one. The write itself is on record.
TEST_F(CliCareless, AnOutputThatCannotBeWrittenFailsTheCommand) {
  const std::string write = "write " + file_ + " --mac " + CARELESS_DEVICE + " --yes --json";
  for (const std::string& args : {std::string("search --settle 300 --json"), std::string("history --csv"),
                                  std::string("history --json"), std::string("--version"), write}) {
    SCOPED_TRACE(args);
    const auto run = cli(args + " >/dev/full");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(CUT_OUTPUT), std::string::npos) << run.err;
  }
  EXPECT_TRUE(device_was_written());
  const auto history = cli("history --json --mac " + std::string(CARELESS_DEVICE));
  ASSERT_EQ(history.status, 0) << history.err;
  EXPECT_NE(history.out.find("\"result\":1"), std::string::npos) << "the write is on record: " << history.out;
}

// A reader that went away: with SIGPIPE ignored (as many parents leave it)
// the command ends quietly, but never with 0 after a cut document.
TEST_F(CliCareless, AClosedPipeIsNoSuccess) {
  const std::string status = temp_.path("status"), err = temp_.path("err");
  const std::string script = "trap '' PIPE; ( " + std::string(KAVESH_CLI) + " search --settle 300 --json 2>" + err +
                             "; echo $? >" + status + " ) | true";
  ASSERT_EQ(std::system(script.c_str()), 0);
  std::ifstream in(status);
  int code = -1;
  in >> code;
  EXPECT_EQ(code, 1);
}

// A report named as the station's record, its log or the log's index would
// be cut away by the record's next checkpoint: refused before anything is
// sent, whether the file is there yet or not.
TEST_F(CliCareless, AReportOntoTheStationsRecordIsRefused) {
  ASSERT_EQ(cli("history").status, 0) << "the record is made";
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    SCOPED_TRACE(suffix);
    const auto run = cli("write " + file_ + " --mac " + CARELESS_DEVICE + " --yes --report " + record_path() + suffix);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("the station's record; name another file"), std::string::npos) << run.err;
  }
  EXPECT_FALSE(device_was_written());
  EXPECT_EQ(cli("history").status, 0) << "the record is whole";
}

// Values given twice, dates that do not exist and a device listed twice are
// refused before anything is sent, naming what is wrong.
TEST_F(CliCareless, AmbiguousOrImpossibleValuesAreRefused) {
  const std::string targets = temp_.path("targets");
  std::ofstream(targets) << CARELESS_DEVICE << "\n# the same again\n" << CARELESS_DEVICE << "\n";
  const std::string write = "write " + file_ + " --mac " + CARELESS_DEVICE + " --yes";
  struct Case {
    std::string args;
    std::string said;
  };
  const Case cases[] = {
      {write + " --set comment=a --set comment=b", "--set comment is given twice"},
      {write + " --set ip=198.18.1.77 --set ip=198.18.1.78", "--set ip is given twice"},
      {"write " + file_ + " --targets " + targets + " --same-address --yes", targets + ":3: " + CARELESS_DEVICE +
                                                                                " is listed already on line 1"},
      {"history --since 2026-02-30", "--since"},
      {"history --until 2026-04-31", "--until"},
      {"history --since 0000-01-01", "--since"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto run = cli(c.args);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
  EXPECT_FALSE(device_was_written());
  EXPECT_EQ(cli("history --since 2028-02-29").status, 0) << "a leap day is a day";
}

// A relative HOME would put the record under whatever folder the command
// starts in: refused, and nothing is made there.
TEST_F(CliCareless, ARelativeHomeHoldsNoRecord) {
  const std::string home = "relative-home-" + std::to_string(::getpid());
  const std::string env = "cd " + temp_.dir().string() + " && env -u XDG_DATA_HOME HOME=" + home;
  for (const std::string& args : {std::string("record status"), "write " + file_ + " --mac " + CARELESS_DEVICE + " --yes"}) {
    SCOPED_TRACE(args);
    const auto run = cli(args, env);
    EXPECT_NE(run.status, 0) << run.out;
    EXPECT_NE(run.err.find("absolute folder"), std::string::npos) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(temp_.dir() / home)) << "nothing was made under the working folder";
  EXPECT_FALSE(device_was_written());
}

}  // namespace
}  // namespace kavesh
