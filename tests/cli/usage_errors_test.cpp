// The command line's usage errors and help as a new user meets them: every
// usage error in the tool's own words, with the nearest correct word; help
// of nested commands; option help in plain words; completion of record's
// commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_runner.h"
#include "tests/common/temp_dir.h"

namespace kavesh {
namespace {

using test::CliOutcome;

// The fixture runs the real command line and compares its words, status and streams;
// commands_under reads the command names out of the help, so the later tests walk the list the
// tool itself prints. Usage errors are held to status 2 and stderr, and help asked for by name to
// status 0. The completion tests need no fixture: they source the script in bash, fill in the
// variables bash would set, and read the reply it leaves.
class CliUsage : public ::testing::Test {
 protected:
  CliOutcome cli(const std::string& args) const { return test::run_cli(temp_, args); }

  // The commands shown by `help [COMMAND]`, as "record push".
  std::vector<std::string> commands_under(const std::string& command) const {
    const std::string help = cli("help " + command).out;
    // Without a "Subcommands:" heading find gives npos, and substr would throw on that; cut down
    // to the size of the text it gives an empty list instead.
    std::istringstream lines(help.substr(std::min(help.find("Subcommands:"), help.size())));
    std::vector<std::string> names;
    // Only lines indented by exactly two spaces name a command. Under "record" the line "  push
    // ..." is cut from column 2 to the next space and becomes "record push".
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("  ", 0) == 0 && line[2] != ' ')
        names.push_back((command.empty() ? "" : command + " ") + line.substr(2, line.find(' ', 2) - 2));
    return names;
  }

  test::TempDir temp_;
};

TEST_F(CliUsage, EveryUsageErrorIsOneLineOfTheToolsOwnWithTheNearestWord) {
  // The message is kept without the "kavesh-cli: " in front and the newline behind, which the loop
  // adds to each.
  struct Case {
    std::string args;
    std::string said;
  };
  // The pairs show the rules: a near word is suggested, a far one such as --frobnicate leads to
  // the help, "--mca=..." is named without its value, and a wrong command is reported before the
  // option after it.
  const Case cases[] = {
      {"write x.kfg --mca 02:00:00:00:00:01", "unknown option '--mca' for 'write'; did you mean '--mac'?"},
      {"write x.kfg --mca=02:00:00:00:00:01 --yes", "unknown option '--mca' for 'write'; did you mean '--mac'?"},
      {"search --intreface lo", "unknown option '--intreface' for 'search'; did you mean '--interface'?"},
      {"record push --jsno", "unknown option '--jsno' for 'record push'; did you mean '--json'?"},
      {"info x.kfg --frobnicate", "unknown option '--frobnicate' for 'info'; 'kavesh-cli help info' lists the options"},
      {"--verison", "unknown option '--verison'; did you mean '--version'?"},
      {"record pus", "unknown command 'record pus'; did you mean 'record push'?"},
      {"record stat --json", "unknown command 'record stat'; did you mean 'record status'?"},
      {"record frob", "unknown command 'record frob'; 'kavesh-cli help record' lists the commands"},
      {"help record pus", "unknown command 'record pus'; did you mean 'record push'?"},
      {"info a.kfg b.kfg c.kfg", "not expected: 'b.kfg', 'c.kfg'"},
      {"write x.kfg --all --expect 70000", "--expect: Value 70000 not in range 0 to 65536"},
      {"write x.kfg --mac", "--mac needs a value"},
      {"write x.kfg --mac --yes", "--mac needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CliOutcome run = cli(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "kavesh-cli: " + c.said + "\n");
    EXPECT_EQ(run.out, "");
  }
  // The parser's own refusals read the same way: one line, the tool named.
  for (const std::string args :
       {"store-record", "write x.kfg --mac 1 --ip 2", "write x.kfg --expect 2 --mac 02:00:00:00:00:01"}) {
    // Only the form is checked for these, not the wording: the tool's name at position 0 and
    // exactly one newline.
    SCOPED_TRACE(args);
    const CliOutcome run = cli(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("kavesh-cli: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

TEST_F(CliUsage, ANestedCommandHasItsHelpBothWays) {
  const CliOutcome alone = cli("record");
  // Bare "record" counts as a usage error, so its help arrives on stderr with status 2, while
  // "help record" prints to stdout.
  EXPECT_EQ(alone.status, 2) << "no command of record's: record's commands";
  EXPECT_NE(alone.err.find("Usage: kavesh-cli record"), std::string::npos) << alone.err;
  EXPECT_NE(alone.err.find("  push"), std::string::npos) << alone.err;

  const std::vector<std::string> nested = commands_under("record");
  // The order counts as well as the names, so a command added to record or moved in its help has
  // to be changed here too.
  EXPECT_EQ(nested, (std::vector<std::string>{"record init", "record add-station", "record push", "record status"}));
  for (const std::string& command : nested) {
    SCOPED_TRACE(command);
    const CliOutcome help = cli("help " + command);
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_NE(help.out.find("Usage: kavesh-cli " + command), std::string::npos) << help.out;
    EXPECT_EQ(help.out, cli(command + " --help").out) << "the same help both ways";
  }
}

TEST_F(CliUsage, OptionsAreHelpedInPlainWords) {
  std::vector<std::string> commands = commands_under("");
  for (const std::string& nested : commands_under("record")) commands.push_back(nested);
  // A help text that could no longer be read would give an empty list, and the loop below would
  // pass without checking anything; this minimum stops that.
  ASSERT_GE(commands.size(), 18u);
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const std::string help = cli("help " + command).out;
    // The search is case-sensitive and covers the whole help text, so one of these words in a
    // description fails as well as one in an option's type.
    for (const char* jargon : {"TEXT:", "INT", "FLOAT", "Excludes", "Needs", " in [", "REQUIRED"})
      EXPECT_EQ(help.find(jargon), std::string::npos) << jargon << " in\n" << help;
  }
  const std::string write = cli("help write").out;
  for (const char* named : {"  --mac MAC ", "  --expect N ", "  --password-file FILE ", "  --set TEXT ... ",
                            "  --progress {auto,text,json,none}"})
    EXPECT_NE(write.find(named), std::string::npos) << named << " in\n" << write;
  EXPECT_NE(cli("help defaults").out.find("  --model N (required) "), std::string::npos);
  EXPECT_NE(cli("help backup").out.find("  -d,--directory DIR "), std::string::npos);
}

// What bash offers after the words given, with the completion as installed.
std::string completed(const std::string& words, int at) {
  // COMP_CWORD counts from kavesh-cli as word 0, so for "record p" the word being completed is
  // number 2. The script is passed to bash in single quotes, so the words given must not contain
  // one.
  const std::string script = "source " KAVESH_COMPLETION "; COMP_WORDS=(kavesh-cli " + words +
                             "); COMP_CWORD=" + std::to_string(at) +
                             "; _kavesh_cli " KAVESH_CLI "; echo \"${COMPREPLY[*]}\"";
  const test::TempDir temp;
  return test::run_program(temp, "bash", "-c '" + script + "'").out;
}

TEST(CliCompletion, OffersTheCommandsOfEveryLevel) {
  EXPECT_EQ(completed("rec", 1), "record\n");
  EXPECT_EQ(completed("record \"\"", 2), "init add-station push status\n");
  EXPECT_EQ(completed("record p", 2), "push\n");
  // The option and its value come before the command, which makes "s" word 4; the completion has
  // to step over both to see that record is the command.
  EXPECT_EQ(completed("--key-base-file k record s", 4), "status\n");
  EXPECT_NE(completed("record push --r", 3).find("--record-to"), std::string::npos);
  EXPECT_EQ(completed("write --ma", 2), "--mac\n");
  EXPECT_EQ(completed("write x.kfg \"\"", 3), "\n") << "a file name, bash's own";
}

}  // namespace
}  // namespace kavesh
