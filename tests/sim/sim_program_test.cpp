// kavesh-sim as a program: its usage errors, its help, and its refusal of a
// device address that another simulator serves (inside the test's own
// network namespace).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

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
                           "--password-file /nonexistent/pw"}) {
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

}  // namespace
}  // namespace kavesh
