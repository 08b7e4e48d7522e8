// The command line's rules for arguments, secrets and output, each checked
// for its exit status, its message, and whether anything reached the device.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <nlohmann/json.hpp>

#include "tests/cli/cli_runner.h"
#include "tests/net/private_network.h"

namespace kavesh {
namespace {

using nlohmann::json;

// Runs the command line through a shell against two simulated devices on loopback and judges it by
// exit status, by the text on its two streams and by what the simulator logged. The simulator
// belongs to the fixture, so every test starts with its own pair of devices and a log of its own,
// which it can measure or search after a run. Files the commands read or write live in one
// temporary directory and the log in another. Status 2 is expected where the arguments are
// refused, and 1 where a well-formed request did not fully succeed.
class CliRules : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so a simulator that did not start is
  // not mistaken for a fault of the command line.
  void SetUp() override { ASSERT_TRUE(sim_.ready()); }

  // The arguments reach the shell as they stand: a case with a blank inside a value must bring its
  // own quotes.
  test::CliOutcome cli(const std::string& args, const std::string& env = "") {
    return test::run_cli(temp_, args, env);
  }

  std::string file_with(const std::string& name, const std::string& content) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before any command opens it.
    std::ofstream(temp_.path(name)) << content;
    return temp_.path(name);
  }

  std::string sample(const std::string& comment) {
    const std::string file = temp_.path("sample.kfg");
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. The comment is put between single quotes for the shell, so it must not
    // contain one.
    EXPECT_EQ(cli("defaults --model 32 --comment '" + comment + "' -o " + file).status, 0);
    return file;
  }

  test::TempDir temp_;
  // Must stay above sim_, whose initialiser asks it for the log's path. Members are destroyed in
  // reverse order, so the simulator also goes before the directory that holds its log.
  test::TempDir logs_;
  // Two devices on loopback that log every request they get.
  test::SimProcess sim_{{"--count", "2", "--address", "127.0.0.10"}, nullptr, logs_.path("sim.log")};
};

TEST_F(CliRules, RefusedArgumentsSendNothing) {
  const std::string mac = " --mac 02:00:00:00:00:01";
  const std::string good = file_with("good.pw", "s3cret\n");
  // Opening a FIFO for reading normally blocks until a writer comes, so a command that merely
  // opened this path would hang instead of failing.
  mkfifo(temp_.path("fifo").c_str(), 0600);
  struct Case {
    const char* name;
    std::string args;
    int status;
    std::string message;  // on standard error
  };
  const Case cases[] = {
      {"a directory as password file", "store-record" + mac + " --password-file " + temp_.path(""), 2,
       "not a regular file"},
      {"a device as password file", "store-record" + mac + " --password-file /dev/zero", 2, "not a regular file"},
      {"a FIFO with no writer", "store-record" + mac + " --password-file " + temp_.path("fifo"), 2,
       "not a regular file"},
      {"a password file without end", "store-record" + mac + " --password-file " + file_with("big", std::string(300, 'x')),
       2, "longer than 256 bytes"},
      {"negative groups", "read-data --mac -1:-1:-1:-1:-1:-1", 2, "not a hardware address"},
      {"a sign", "read-data --mac +1:2:3:4:5:6", 2, "not a hardware address"},
      {"0x", "read-data --mac 0x:11:22:33:44:55", 2, "not a hardware address"},
      {"a leading blank", "read-data --mac ' 00:11:22:33:44:55'", 2, "not a hardware address"},
      {"the broadcast address", "read-data --mac ff:ff:ff:ff:ff:ff", 2, "no device has the hardware address"},
      {"the zero address", "read-data --mac 000000000000", 2, "no device has the hardware address"},
      {"no new password without a terminal", "set-passwords" + mac + " --password-file " + good, 2,
       "--new-password-file or --clear-new-password"},
      {"no password in force without a terminal", "set-passwords" + mac + " --clear-new-password", 2,
       "needs --password-file"},
      {"an unknown model", "factory-defaults" + mac + " --model 999", 2, "unknown model code 999"},
      {"both key base options", "search --key-base-file " + good + " --key-base 00", 2, "excludes"},
      {"--expect without --all", "write " + temp_.path("x.kfg") + mac + " --expect 2 --yes", 2, "requires --all"},
      {"counted addresses for whatever answers", "write " + temp_.path("x.kfg") + " --all --set ip=10.0.0.1+ --yes", 2,
       "--expect N"},
      {"a mask with a hole", "write " + temp_.path("x.kfg") + mac + " --set mask=255.0.255.0 --yes", 2,
       "ones followed by zeros"},
      {"a bad targets line", "write " + temp_.path("x.kfg") + " --targets " + file_with("t", "02:00:00:00:00:01\nnope\n") +
       " --yes", 2, ":2: not a device's hardware address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is shared by all the rows, so each one compares with the size just before its own
    // run.
    const std::size_t log_before = sim_.log().size();
    const auto run = cli(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(sim_.log().size(), log_before) << "nothing reached the device";
  }
}

TEST_F(CliRules, PasswordsAndTheKeyBaseComeFromFilesAndAreNeverShown) {
  const std::string mac = " --mac 02:00:00:00:00:01";
  // The devices start with no password, which /dev/null stands for. The new one is stored from a
  // file ending in CR LF and given back below from one ending in LF, so the second command
  // succeeds only if the line ending is no part of the password.
  const auto cleared = cli("set-passwords" + mac + " --password-file /dev/null --new-password-file " +
                           file_with("new.pw", "pw-one\r\n"));
  ASSERT_EQ(cleared.status, 0) << cleared.err;
  EXPECT_EQ(cleared.out, "The passwords have been written.\n");
  const auto from_stdin = test::run_cli(temp_, "set-passwords" + mac + " --password-file - --clear-new-password", "",
                                        file_with("stdin.pw", "pw-one\n"));
  EXPECT_EQ(from_stdin.status, 0) << from_stdin.err;
  EXPECT_EQ(sim_.log().find("pw-one"), std::string::npos) << "the simulator logs no password";

  const std::string key = file_with("key", "4b617665736844656661756c7421\n");
  const auto by_file = cli("search --key-base-file " + key);
  EXPECT_EQ(by_file.status, 0);
  EXPECT_EQ(by_file.err, "");
  // The same value as in the file, so the search works too; the warning is there because other
  // users of the host can read a process's arguments.
  const auto by_option = cli("search --key-base 4b617665736844656661756c7421");
  EXPECT_EQ(by_option.status, 0);
  EXPECT_NE(by_option.err.find("visible to other users"), std::string::npos) << by_option.err;
}

TEST_F(CliRules, NoCoreFileAndNoKeyOnTheCommandLine) {
  // The command runs a search that waits, holding the key base; once it has
  // set its limits (a loaded machine may take a while to start it) it is
  // aborted with core files allowed and the sanitizer's own limit lifted.
  const std::string key = file_with("key", "4b617665736844656661756c7421\n");
  const std::string script =
      "cd " + temp_.path("") + "; ulimit -c unlimited; ASAN_OPTIONS=disable_coredump=0 " +
      KAVESH_CLI " --key-base-file " + key + " read-data --mac 02:00:00:00:00:77 & pid=$!; " +
      "for i in $(seq 100); do grep -qE 'Max core file size +0 +0' /proc/$pid/limits && break; sleep 0.1; done; " +
      "tr '\\0' ' ' < /proc/$pid/cmdline > cmdline.txt; grep 'Max core' /proc/$pid/limits > limits.txt; " +
      "kill -ABRT $pid; wait $pid; ls > files.txt";
  // Only the command just before the & runs in the background, so $! is its own process. The loop
  // polls for up to about ten seconds. /proc must be read before the kill, and the wait comes
  // before ls so that a core file would already be there to be listed.
  ASSERT_GE(std::system(script.c_str()), 0);
  auto read = [&](const std::string& name) {
    std::ifstream in(temp_.path(name));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // Proves that the command line was really captured; otherwise an empty file would satisfy the
  // next check.
  EXPECT_NE(read("cmdline.txt").find("--key-base-file"), std::string::npos);
  EXPECT_EQ(read("cmdline.txt").find("4b6176"), std::string::npos);
  std::istringstream limits(read("limits.txt"));
  std::string word, soft, hard;
  for (int i = 0; i < 4; ++i) limits >> word;  // "Max core file size"
  limits >> soft >> hard;
  // Had the limits file been empty, both words would be empty and this would fail too.
  EXPECT_EQ(soft + " " + hard, "0 0") << read("limits.txt");
  EXPECT_EQ(read("files.txt").find("core"), std::string::npos) << read("files.txt");
}

TEST_F(CliRules, OutputsAreSaidOnceWhereTheyBelong) {
  const auto none = test::run_cli(temp_, "search --interface lo --port 4000");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err.rfind("kavesh-cli: No respone from the Orvix(s).", 0), 0u) << none.err;
  // The whole text has six lines, so printing any of it twice changes the count.
  EXPECT_EQ(std::count(none.err.begin(), none.err.end(), '\n'), 6) << "said once: " << none.err;

  const std::string file = sample("rules");
  const auto written = cli("write " + file + " --mac 02:00:00:00:00:02 --yes");
  EXPECT_EQ(written.status, 0);
  EXPECT_EQ(written.out,
            "[02:00:00:00:00:02 - XKB-P72]: Writing the environment variables has been successfully completed.\n");
  EXPECT_EQ(written.err, "");

  std::string other = temp_.path("other.kfg");
  // Both devices are of product 32, so a file for model 35 has nobody to go to.
  ASSERT_EQ(cli("defaults --model 35 -o " + other).status, 0);
  const auto no_product = cli("write " + other + " --all --same-address --yes");
  EXPECT_EQ(no_product.status, 1);
  EXPECT_NE(no_product.err.find("No device of product"), std::string::npos) << no_product.err;

  const auto models = cli("models");
  EXPECT_NE(models.out.find("32\tXKB-P72\n"), std::string::npos);
}

TEST_F(CliRules, TheFleetIsPinnedByCountOrByList) {
  const std::string file = sample("pinned");
  const auto too_few = cli("write " + file + " --all --expect 3 --same-address --yes");
  EXPECT_EQ(too_few.status, 1);
  EXPECT_NE(too_few.err.find("3 device(s) of product XKB-P72 (32) expected, 2 answered"), std::string::npos);
  // The log cannot be empty here, since devices must be asked before they can be counted; only the
  // write command must be absent.
  EXPECT_EQ(sim_.log().find("command 3"), std::string::npos) << "nothing was written";

  // One address that answers and one that does not: the first is still written, the second is
  // reported as missing, and the run as a whole ends with 1.
  const std::string targets = file_with("targets", "# line 7\n02:00:00:00:00:02\n02:00:00:00:00:55\n");
  const auto listed = cli("write " + file + " --targets " + targets + " --same-address --yes --json");
  EXPECT_EQ(listed.status, 1) << "a listed device did not answer";
  const json doc = json::parse(listed.out);
  ASSERT_EQ(doc["writes"].size(), 1u);
  EXPECT_EQ(doc["writes"][0]["mac"], "02:00:00:00:00:02");
  EXPECT_EQ(doc["missing"], json::array({"02:00:00:00:00:55"}));
  EXPECT_NE(listed.err.find("02:00:00:00:00:55 did not answer"), std::string::npos);
  EXPECT_EQ(cli("write " + file + " --all --expect 2 --same-address --yes").status, 0);
}

}  // namespace
}  // namespace kavesh
