// Device passwords on a plant floor: an input that lost its text never
// passes for "no password", a password that a device cannot hold is refused
// before anything is sent, and set-passwords believes what the device's
// answer can show, no more.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/cli/cli_runner.h"
#include "tests/net/floor.h"

namespace kavesh {
namespace {

using nlohmann::json;

constexpr const char* PROTECTED_MAC = "02:00:00:01:00:61";
constexpr const char* PROTECTED_ADDRESS = "198.18.1.61";
constexpr const char* PASSWORD_REQUEST = "command 4";
constexpr const char* ENVIRONMENT_REQUEST = "command 3";

class CliPasswords : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(floor_.ready());
    std::ofstream(temp_.path("old.pw")) << "olds1\n";
    std::ofstream(temp_.path("new.pw")) << "news2\n";
    std::ofstream(temp_.path("empty.pw"));
    std::ofstream(temp_.path("blank-line.pw")) << "\nnews2\n";
    std::ofstream(temp_.path("nul.pw")) << std::string("abcd\0xyz\n", 9);
    std::ofstream(temp_.path("escape.pw")) << "ab\x1b[2Jcd\n";
  }
  // A device of its own behind the floor's first adapter.
  test::SimProcess& device(const std::string& mac, const std::string& address, std::vector<std::string> flags) {
    flags.insert(flags.begin(), {"--mac", mac});
    test::SimProcess& sim = floor_.lab.add_devices(1, address, 24, 1, flags);
    EXPECT_TRUE(sim.ready());
    return sim;
  }
  test::CliOutcome cli(const std::string& args, const std::string& input = "/dev/null") {
    return test::run_cli(temp_, args, "", input);
  }
  std::string pw(const std::string& name) const { return temp_.path(name); }

  test::TempDir temp_;
  test::Floor floor_;
};

// set-passwords with a new password that is missing, empty, unreadable or
// cut short by a control character: refused before anything is sent (exit
// 2), and the device keeps its password.
TEST_F(CliPasswords, ANewPasswordThatLostItsTextNeverClearsTheDevice) {
  test::SimProcess& sim = device(PROTECTED_MAC, PROTECTED_ADDRESS, {"--password=olds1"});
  const std::string base = std::string("set-passwords --mac ") + PROTECTED_MAC;
  const std::string old = " --password-file " + pw("old.pw");
  struct Case {
    std::string options;
    std::string input;
    std::string said;
  };
  const Case cases[] = {
      {old + " --new-password-file /dev/null", "/dev/null", "--clear-new-password"},
      {old + " --new-password-file " + pw("empty.pw"), "/dev/null", "holds no password"},
      {old + " --new-password-file " + pw("blank-line.pw"), "/dev/null", "holds no password"},
      {old + " --new-password-file -", "/dev/null", "holds no password"},
      {old + " --new-password-file -", "/", "standard input cannot be read"},
      {old + " --new-password-file -", "&-", "standard input cannot be read"},
      {" --password-file - --new-password-file -", pw("old.pw"), "cannot both read standard input"},
      {old + " --new-password-file " + pw("nul.pw"), "/dev/null", "control character"},
      {old + " --new-password-file " + pw("escape.pw"), "/dev/null", "control character"},
      {" --password-file " + pw("nul.pw") + " --new-password-file " + pw("new.pw"), "/dev/null", "control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options + " < " + c.input);
    const auto run = cli(base + c.options, c.input);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("have been written"), std::string::npos) << run.err;
  }
  EXPECT_EQ(sim.log().find(PASSWORD_REQUEST), std::string::npos) << "nothing was sent:\n" << sim.log();
  // The device still wants its password: a write with another one is refused.
  const auto wrong = cli(base + " --password-file " + pw("new.pw") + " --new-password-file " + pw("new.pw"));
  EXPECT_EQ(wrong.status, 1) << wrong.err;
  const auto cleared = cli(base + old + " --clear-new-password");
  EXPECT_EQ(cleared.status, 0) << "only --clear-new-password clears it: " << cleared.err;
}

// write --password-file: an input that cannot be read, an empty one or a
// password with a control character sends nothing (exit 2) and says why, not
// that the device wants a password; /dev/null still says "none".
TEST_F(CliPasswords, AWritesPasswordInputThatCannotServeSendsNothing) {
  test::SimProcess& sim = device(PROTECTED_MAC, PROTECTED_ADDRESS, {"--password=olds1"});
  const std::string file = temp_.path("protected.kfg");
  ASSERT_EQ(cli("defaults --model 32 -o " + file).status, 0);
  const std::string write = "write " + file + " --mac " + PROTECTED_MAC + " --yes --password-file ";
  struct Case {
    std::string password_file;
    std::string input;
    std::string said;
  };
  const Case cases[] = {
      {"-", "/", "standard input cannot be read"},
      {"-", "&-", "standard input cannot be read"},
      {"-", "/dev/null", "holds no password"},
      {pw("empty.pw"), "/dev/null", "holds no password"},
      {pw("nul.pw"), "/dev/null", "control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password_file + " < " + c.input);
    const auto run = cli(write + c.password_file, c.input);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("give it with --password-file"), std::string::npos) << run.err;
  }
  EXPECT_EQ(sim.log().find(ENVIRONMENT_REQUEST), std::string::npos) << "nothing was sent:\n" << sim.log();
  const auto none = cli(write + "/dev/null");
  EXPECT_EQ(none.status, 1) << "sent without a password, and refused by the device: " << none.err;
  EXPECT_NE(none.err.find("give it with --password-file"), std::string::npos) << none.err;
  EXPECT_EQ(cli(write + "-", pw("old.pw")).status, 0) << "the right password from standard input";
}

// A manifest's password file is held to the same rule.
TEST_F(CliPasswords, AManifestsPasswordFileWithAControlCharacterIsRefused) {
  test::SimProcess& sim = device(PROTECTED_MAC, PROTECTED_ADDRESS, {"--password=abcd"});
  const std::string file = temp_.path("row.kfg");
  ASSERT_EQ(cli("defaults --model 32 -o " + file).status, 0);
  const std::string manifest = temp_.path("manifest.csv");
  std::ofstream(manifest) << "mac,file,password_file\n" << PROTECTED_MAC << "," << file << "," << pw("nul.pw") << "\n";
  const auto run = cli("provision " + manifest + " --yes");
  EXPECT_EQ(run.status, 2) << run.out << run.err;
  EXPECT_NE(run.err.find("control character"), std::string::npos) << run.err;
  EXPECT_EQ(sim.log().find(ENVIRONMENT_REQUEST), std::string::npos) << sim.log();
}

// Devices answer a password write in two ways: the slots stored as they
// came, or a marker of the password in force. Either agreeing answer is a
// success; one that agrees with neither is not; a change between two
// passwords behind a marker is written, not confirmed.
TEST_F(CliPasswords, SetPasswordsTakesEitherHonestAnswerAndSaysWhatItCannotConfirm) {
  device("02:00:00:01:00:62", "198.18.1.62", {"--slots-as-stored"});
  device("02:00:00:01:00:63", "198.18.1.63", {"--password=olds1"});
  device("02:00:00:01:00:64", "198.18.1.64", {"--password=olds1", "--slots-as-stored"});
  device("02:00:00:01:00:65", "198.18.1.65", {"--ignore-password-writes"});
  const std::string from_none = " --password-file /dev/null --new-password-file " + pw("new.pw");
  const std::string from_old = " --password-file " + pw("old.pw") + " --new-password-file " + pw("new.pw");
  struct Case {
    std::string mac;
    std::string passwords;
    int status;
    std::string said;
  };
  const Case cases[] = {
      {"02:00:00:01:00:62", from_none, 0, "The passwords have been written."},
      {"02:00:00:01:00:63", from_old, 0, "written, not confirmed"},
      {"02:00:00:01:00:64", from_old, 0, "The passwords have been written."},
      {"02:00:00:01:00:65", from_none, 1, "says otherwise"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mac);
    const auto run = cli("set-passwords --mac " + c.mac + c.passwords + " --json");
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << run.out << run.err;
  }
  // Each honest device now wants the new password, and takes a write with it.
  const std::string file = temp_.path("after.kfg");
  ASSERT_EQ(cli("defaults --model 32 -o " + file).status, 0);
  for (const char* mac : {"02:00:00:01:00:62", "02:00:00:01:00:63", "02:00:00:01:00:64"}) {
    SCOPED_TRACE(mac);
    const std::string write = "write " + file + " --mac " + mac + " --yes --password-file ";
    EXPECT_EQ(cli(write + pw("old.pw")).status, 1) << "the old password no longer serves";
    EXPECT_EQ(cli(write + pw("new.pw")).status, 0);
  }
}

}  // namespace
}  // namespace kavesh
