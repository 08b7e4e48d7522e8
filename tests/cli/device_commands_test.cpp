// kavesh-cli's device commands against kavesh-sim, in this test's own namespace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/ports_lock.h"
#include "tests/cli/cli_runner.h"
#include "tests/net/private_network.h"

namespace kavesh {
namespace {

using nlohmann::json;

// Drives the device commands against simulators that each test starts with the number of devices,
// password, model or delay it needs. A test typically makes an environment file with the defaults
// command, writes it to a device and then checks the JSON or reads the device back with search or
// show. A simulator keeps its state for the whole test, so the order of calls matters: a password
// stored by one command is the one the next must give. The simulator has to be ready before the
// first command is run.
class CliDevices : public ::testing::Test {
 protected:
  test::CliOutcome cli(const std::string& args) { return test::run_cli(temp_, args); }

  // The name depends on the model alone, m32.kfg for 32, so a second call for the same model
  // replaces the earlier file. Use the file before asking for another of that model.
  std::string sample(int model, const std::string& comment) {
    std::string name = "m";
    name += std::to_string(model) + ".kfg";
    const std::string file = temp_.path(name);
    EXPECT_EQ(cli("defaults --model " + std::to_string(model) + " --comment '" + comment + "' -o " + file).status, 0);
    return file;
  }

  // A newline follows the secret in the file; the tests count on it not being taken as part of the
  // password.
  std::string secret_file(const std::string& name, const std::string& secret) {
    std::ofstream(temp_.path(name)) << secret << "\n";
    return temp_.path(name);
  }

  test::TempDir temp_;
};

TEST_F(CliDevices, WriteOneDeviceByHardwareAddress) {
  test::SimHost sim(0, 2, {});
  ASSERT_TRUE(sim.ready());
  const std::string file = sample(32, "from the line");
  // There is no terminal to confirm at, so a write needs --yes. The second of the two devices is
  // chosen so that the search below can show the first one untouched.
  const auto written = cli("write " + file + " --mac 02:00:00:00:00:02 --yes --json");
  ASSERT_EQ(written.status, 0) << written.err;
  const json doc = json::parse(written.out);
  EXPECT_EQ(doc["file"]["product_code"], 32);
  EXPECT_EQ(doc["file"]["model"], "XKB-P72");
  EXPECT_GT(doc["file"]["data_length"], 0);
  ASSERT_EQ(doc["writes"].size(), 1u);
  EXPECT_EQ(doc["writes"][0]["mac"], "02:00:00:00:00:02");
  EXPECT_EQ(doc["writes"][0]["result"], 1);
  EXPECT_EQ(doc["writes"][0]["error"], 0);
  EXPECT_EQ(doc["writes"][0]["message"], "Writing the environment variables has been successfully completed.");
  // Only the written device has a comment to show; the line of the other ends at the bracket.
  EXPECT_EQ(cli("search").out,
            "127.0.0.10  [02:00:00:00:00:01 - XKB-P72]\n127.0.0.11  [02:00:00:00:00:02 - XKB-P72] - from the line\n");
}

TEST_F(CliDevices, WriteAllDevicesOfTheFilesProduct) {
  test::SimHost xkb(0, 2, {});
  test::SimHost other(0, 1, {"--model", "41", "--mac", "02:00:00:00:00:41"}, 10);
  ASSERT_TRUE(xkb.ready() && other.ready());
  // Three devices answer but one is of model 41, so exactly two writes show that --all means the
  // devices of the file's own product.
  const auto all = cli("write " + sample(32, "all") + " --all --same-address --yes --json");
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(json::parse(all.out)["writes"].size(), 2u);
  const auto none = cli("write " + sample(35, "none") + " --all --same-address --yes");
  EXPECT_EQ(none.status, 1) << "no device of that product";
}

TEST_F(CliDevices, WriteFailuresAndUsage) {
  test::SimHost sim(0, 1, {"--password", "s3cret"});
  ASSERT_TRUE(sim.ready());
  const std::string file = sample(32, "x");
  // The device was addressed by its IP address, and the result line names it the same way. That
  // line goes to standard output and the advice to standard error; both are compared whole, so a
  // repeated line would fail.
  const auto refused = cli("write " + file + " --ip 127.0.0.10 --yes");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "[127.0.0.10 - XKB-P72]: Writing has failed.[password mismatch]\n") << "said once";
  EXPECT_EQ(refused.err,
            "kavesh-cli: a device refused the write for its password: give it with --password-file FILE "
            "(- reads it from standard input)\n");
  EXPECT_EQ(cli("write " + file + " --mac 02:00:00:00:00:01").status, 2) << "no terminal to confirm";
  EXPECT_EQ(cli("write " + file + " --mac 02:00:00:00:00:01 --ip 127.0.0.10 --yes").status, 2);
  EXPECT_EQ(cli("write " + file + " --mac nonsense --yes").status, 2);
  // The arguments are well formed and only the file is absent, hence 1 and not the 2 of the usage
  // errors above.
  const auto missing = cli("write " + temp_.path("missing.kfg") + " --all --yes");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find(temp_.path("missing.kfg") + ": No such file or directory\n"), std::string::npos)
      << missing.err;
}

TEST_F(CliDevices, WriteGivesTheDevicesPasswordFromAFile) {
  test::SimHost sim(0, 1, {"--password", "s3cret"});
  ASSERT_TRUE(sim.ready());
  struct Case {
    const char* what;
    std::string options;
    std::string input;
    int status;
    const char* comment;  // what the device then holds
  };
  // The wrong password must still be of an acceptable length, or it would end with 2 like the "too
  // short" row and never be judged by the device.
  const std::string right = secret_file("right.pw", "s3cret"), wrong = secret_file("wrong.pw", "other1");
  // Status 1 means that the device refused the password, 2 that the password file was not
  // accepted. The file of the right password serves twice, once by name and once as standard
  // input.
  const Case cases[] = {
      {"none given", "", "/dev/null", 1, ""},
      {"the empty password", "--password-file /dev/null", "/dev/null", 1, ""},
      {"a wrong one", "--password-file " + wrong, "/dev/null", 1, ""},
      {"too short", "--password-file " + secret_file("short.pw", "abc"), "/dev/null", 2, ""},
      {"a folder", "--password-file " + temp_.path(""), "/dev/null", 2, ""},
      {"from a file", "--password-file " + right, "/dev/null", 0, "by file"},
      {"from standard input", "--password-file -", right, 0, "by input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows that must fail carry the comment "refused", a mark that would show up on the device if
    // such a write got through.
    const std::string file = sample(32, c.comment[0] ? c.comment : "refused");
    const auto run = test::run_cli(temp_, "write " + file + " --ip 127.0.0.10 --yes " + c.options, "", c.input);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err.find("s3cret"), std::string::npos);
    // Reading the device back needs no password, so every row can be checked in the same way.
    const json shown = json::parse(cli("show --ip 127.0.0.10 --json").out);
    if (c.status == 0) EXPECT_EQ(shown["record"]["comment"], c.comment);
    else EXPECT_NE(shown["record"]["comment"], "refused");
    // The hint comes once, and only for a refusal for the password; it asks
    // for a password only where none was given.
    const auto hints = run.err.find("refused the write for its password") == std::string::npos ? 0 : 1;
    EXPECT_EQ(hints, c.status == 1 ? 1 : 0) << run.err;
    // An empty password counts as none given, so this is true only for the row with the wrong one.
    const bool given = c.options.find(wrong) != std::string::npos;
    if (c.status == 1) {
      // Compares two truths. For "a wrong one" the advice is absent and a password was given, true
      // and true; for "the empty password" the advice is present and none was given, false and
      // false.
      EXPECT_EQ(run.err.find("give it with --password-file") == std::string::npos, given) << run.err;
    }
  }
}

TEST_F(CliDevices, EachReportLineTimesItsOwnDevice) {
  // Answers come 300 ms late; one device after another, the third is
  // written 600 ms after the run began, but its own write takes 300 ms.
  test::SimHost sim(0, 3, {"--delay-ms", "300"});
  ASSERT_TRUE(sim.ready());
  const std::string report = temp_.path("run.jsonl");
  const auto run = cli("write " + sample(32, "timed") + " --all --expect 3 --same-address --parallel 1 --yes --report " +
                       report);
  ASSERT_EQ(run.status, 0) << run.err;
  std::ifstream lines(report);
  int seen = 0;
  for (std::string line; std::getline(lines, line); ++seen) {
    const long long took = json::parse(line)["duration_ms"];
    EXPECT_GE(took, 300) << line;
    // The limit lies between the 300 ms of a single write and the 900 ms (600 + 300) of a total,
    // which leaves a slow machine 500 ms to spare.
    EXPECT_LT(took, 800) << line << " (counted from the run's start, the third would say 900 or more)";
  }
  // Without this count an empty report would pass, as the loop would check nothing.
  EXPECT_EQ(seen, 3);
}

TEST_F(CliDevices, RecordPasswordAndDataCommands) {
  test::SimHost sim(0, 1, {"--password", "s3cret"});
  ASSERT_TRUE(sim.ready());
  const std::string mac = " --mac 02:00:00:00:00:01";
  // A refused password changes nothing on the device, so the right one still works afterwards.
  const auto wrong = cli("store-record" + mac + " --password-file " + secret_file("wrong", "nope1"));
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err.find("nope1"), std::string::npos) << "a password is never shown";
  EXPECT_EQ(cli("store-record" + mac + " --password-file " + secret_file("right", "s3cret")).status, 0);
  // From here on the device's password is fresh-pw, and the later steps depend on it.
  EXPECT_EQ(cli("set-passwords" + mac + " --password-file " + secret_file("old", "s3cret") +
                " --new-password-file " + secret_file("new", "fresh-pw"))
                .status,
            0);
  // The defaults go out with an empty password: a device that has one refuses them.
  EXPECT_EQ(cli("factory-defaults" + mac + " --model 32").status, 1);
  const auto cleared = cli("set-passwords" + mac + " --password-file " + secret_file("now", "fresh-pw") +
                           " --clear-new-password");
  EXPECT_EQ(cleared.status, 0) << cleared.err;
  EXPECT_EQ(cleared.out, "The passwords have been written.\n");
  // The command that was refused above now succeeds, which shows that the password is really gone.
  EXPECT_EQ(cli("factory-defaults" + mac + " --model 32").status, 0);
  const auto data = cli("read-data" + mac + " --json");
  ASSERT_EQ(data.status, 0) << data.err;
  const json doc = json::parse(data.out);
  EXPECT_EQ(doc["table49"].size(), 3u);
  EXPECT_EQ(doc["table49"][0], "494949494949494949494949494949494949494949494949");
  EXPECT_EQ(doc["table51"].size(), 2u);
  // The data comes as hex text, two digits a byte, so four characters are the first two bytes.
  EXPECT_EQ(doc["blob"].get<std::string>().substr(0, 4), "0102");
  // A well-formed address that no device has: a failure of the run, not of usage.
  const auto unknown = cli("read-data --mac 02:00:00:00:00:99");
  EXPECT_EQ(unknown.status, 1);
}

TEST_F(CliDevices, DevicesBeyondTheTableAreNamedAndAPartialFleetIsNoSuccess) {
  test::SimHost sim(0, 12, {});
  ASSERT_TRUE(sim.ready());
  const auto search = cli("search --table-rows 10 --json");
  // Twelve devices answer a table of ten rows, so two are left out. A search still counts as done,
  // while the write below does not, since part of its fleet was missed.
  ASSERT_EQ(search.status, 0) << search.err;
  const json found = json::parse(search.out);
  EXPECT_EQ(found["devices"].size(), 10u);
  EXPECT_EQ(found["left_out"], 2);
  EXPECT_NE(search.err.find("2 more device(s) answered than the 10 the table holds"), std::string::npos) << search.err;

  const auto written = cli("write " + sample(32, "fleet") + " --all --same-address --yes --table-rows 10 --json");
  EXPECT_EQ(written.status, 1) << "two devices of the fleet were not written";
  const json doc = json::parse(written.out);
  EXPECT_EQ(doc["writes"].size(), 10u);
  EXPECT_EQ(doc["left_out"], 2);
  EXPECT_EQ(cli("search --json").status, 0);
  EXPECT_EQ(json::parse(cli("search --json").out)["left_out"], 0) << "the command line's own table holds them all";
}

TEST_F(CliDevices, TwoProcessesTakeTurnsWithThePorts) {
  test::SimHost sim(0, 2, {"--delay-ms", "300"});
  ASSERT_TRUE(sim.ready());
  const std::string file = sample(32, "turns");
  // Both at once: neither may lose its answers to the other.
  const std::string both = "(" KAVESH_CLI " write " + file + " --mac 02:00:00:00:00:01 --yes 2>" +
                           temp_.path("a.err") + "; echo $? >" + temp_.path("a.status") + ") & " KAVESH_CLI " write " +
                           file + " --mac 02:00:00:00:00:02 --yes 2>" + temp_.path("b.err") + "; echo $? >" +
                           temp_.path("b.status") + "; wait";
  // The bracketed write runs in the background and the other in the foreground, each putting its
  // exit status in a file of its own. The final wait returns 0 whatever they did, so this line
  // proves only that the shell got to its end.
  ASSERT_EQ(std::system(both.c_str()), 0);
  auto read = [&](const std::string& name) {
    std::ifstream in(temp_.path(name));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(read("a.status"), "0\n") << read("a.err");
  EXPECT_EQ(read("b.status"), "0\n") << read("b.err");
  const std::string notice = "waiting for another kavesh on this host";
  // Either process may win the ports, so the notice is looked for in both error texts together.
  EXPECT_NE((read("a.err") + read("b.err")).find(notice), std::string::npos) << "one of them waited, and said so";

  // A holder that does not let go: the wait is bounded, and says why it ended.
  platform::PortsLock holder;
  // The test process itself now holds the ports, so the command line has to wait for a holder that
  // stays.
  ASSERT_EQ(holder.acquire(0, nullptr), 0);
  const auto busy = cli("search --lock-wait 1 --json");
  EXPECT_EQ(busy.status, 1);
  // The error is reported as JSON on standard output and the notice on standard error, so the
  // notice does not spoil the parsing.
  EXPECT_EQ(json::parse(busy.out)["error"], -911);
  EXPECT_NE(busy.err.find(notice), std::string::npos);
}

}  // namespace
}  // namespace kavesh
