// kavesh-cli's file commands, run as a program: exit statuses, texts and JSON.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/cli/cli_runner.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using kavesh::test::CliOutcome;
using Outcome = CliOutcome;

// Runs the file commands as a separate program in a fresh temporary directory and compares exit
// statuses, messages and JSON; the fixture starts no device. Input is mostly made by the defaults
// command, where the ending of the name decides between the plain .bin form and the enciphered
// .kfg form, and is then handed to convert, info or dump. The later tests turn to key bases, help
// texts and the quoting of user text in messages. Status 1 goes with a file that cannot be read or
// written, 2 with arguments that are refused.
class CliFiles : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return temp_.path(name); }

  Outcome cli(const std::string& args, const std::string& env = "") const {
    return kavesh::test::run_cli(temp_, args, env);
  }

  // The comment "bench 4" is what the dump test later finds in the record. A failure is only
  // recorded, since a function that returns a value cannot use ASSERT, so the caller carries on
  // with the path.
  std::string make_sample(const std::string& name, int model = 32) const {
    const Outcome made = cli("defaults --model " + std::to_string(model) + " --comment 'bench 4' -o " + path(name));
    EXPECT_EQ(made.status, 0) << made.err;
    return path(name);
  }

  kavesh::test::TempDir temp_;
};

TEST_F(CliFiles, InfoOfAConvertedFile) {
  const std::string bin = make_sample("sample.bin");
  // With no -o the output takes the input's name with the other ending: sample.bin gives
  // sample.kfg beside it.
  const Outcome converted = cli("convert " + bin + " --json");
  ASSERT_EQ(converted.status, 0) << converted.err;
  const json conversion = json::parse(converted.out);
  EXPECT_EQ(conversion["output"], path("sample.kfg"));
  // It says what it wrote and from what, not the device write's sentence.
  EXPECT_EQ(conversion["message"], "Wrote " + path("sample.kfg") + ", the enciphered form of " + bin + ".");
  EXPECT_EQ(conversion["result"], 1);

  const Outcome info = cli("info " + path("sample.kfg") + " --json");
  ASSERT_EQ(info.status, 0) << info.err;
  const json doc = json::parse(info.out);
  EXPECT_EQ(doc["result"], 1);
  EXPECT_EQ(doc["program_type"], "3");
  EXPECT_EQ(doc["version"], json::array({2, 1, 2}));
  EXPECT_EQ(doc["product_code"], 32);
  EXPECT_EQ(doc["model"], "XKB-P72");
  EXPECT_EQ(doc["stamp"].get<std::string>().size(), 19u);
  // The length reported for the .kfg file is that of the plain data, which is the size of the .bin
  // file it was made from.
  EXPECT_EQ(doc["data_length"], fs::file_size(bin));

  const Outcome text = cli("info " + path("sample.kfg"));
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("XKB-P72"), std::string::npos);
}

TEST_F(CliFiles, RefusedFilesExitOneWithTheirMessage) {
  std::ofstream(path("short.bin")) << "ab";
  std::ofstream(path("notes.txt")) << "some text";
  struct Case {
    std::string file;
    int result;
    std::string message;
  };
  // The first file has 2 bytes where at least 4 are needed, the second has an ending that is not
  // known, and the third does not exist. Each has its own code for the JSON's file_result.
  const Case cases[] = {
      {path("short.bin"), 1,
       path("short.bin") + ": Wrong file size: the file is shorter than 4 bytes or than its own length says, or "
                           "longer than 65535 bytes. A copy may have been cut off: take the file again from where "
                           "it was saved."},
      {path("notes.txt"), 5, path("notes.txt") + ": Unknown file type."},
      {path("missing.kfg"), -1, path("missing.kfg") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Outcome text = cli("info " + c.file);
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.err.find(c.message), std::string::npos) << text.err;
    const Outcome as_json = cli("info " + c.file + " --json");
    EXPECT_EQ(as_json.status, 1);
    const json doc = json::parse(as_json.out);
    // The result is -1 for every refused file; the reason is told by file_result and the message.
    EXPECT_EQ(doc["result"], -1);
    EXPECT_EQ(doc["file_result"], c.result);
    // The JSON message must match exactly, while standard error may have text around it.
    EXPECT_EQ(doc["message"], c.message);
  }
}

TEST_F(CliFiles, ConvertChecksItsInput) {
  const std::string kfg = make_sample("already.kfg");
  const Outcome not_bin = cli("convert " + kfg);
  EXPECT_EQ(not_bin.status, 1);
  EXPECT_NE(not_bin.err.find("The file is not a BIN file type."), std::string::npos);
  // The shell turns '' into an argument that is there but empty. It is therefore treated as a file
  // that cannot be opened, status 1, and not as a missing argument.
  const Outcome empty = cli("convert ''");
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("Open environment variable file."), std::string::npos);
  // The conversion accepts any case of "bin"; the reader then refuses the name.
  const std::string mixed = make_sample("mixed.Bin");
  const Outcome refused = cli("convert " + mixed);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Unknown file type."), std::string::npos);
  // The input is good, so the failure can only come from the output's folder.
  const Outcome into_missing_dir = cli("convert " + make_sample("ok.bin") + " -o " + path("no/dir/x.kfg"));
  EXPECT_EQ(into_missing_dir.status, 1);
  EXPECT_NE(into_missing_dir.err.find(": No such file or directory\n"), std::string::npos) << into_missing_dir.err;
  EXPECT_EQ(into_missing_dir.err.find("[2]"), std::string::npos) << "no errno number for people";
}

// Names in the temporary directory other than the ones a case expects: a
// failed write leaves no temporary file behind.
std::vector<std::string> leftovers(const std::string& dir, const std::vector<std::string>& expected) {
  std::vector<std::string> extra;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Every run through the helper puts stderr.txt into this same directory, so it never counts as
    // left over. The order in which a directory is listed is not fixed, which does no harm as long
    // as callers compare with an empty list.
    if (name != "stderr.txt" && std::find(expected.begin(), expected.end(), name) == expected.end())
      extra.push_back(name);
  }
  return extra;
}

TEST_F(CliFiles, OutputsAreWrittenSafelyOrRefused) {
  const std::string bin = make_sample("in.bin");
  // Text that is no valid .kfg file, so that info can tell at the end whether the target was
  // replaced.
  std::ofstream(path("real.kfg")) << "old";
  // An unusual mode, readable by the group and nobody else, so that a file made anew with default
  // rights would be noticed.
  fs::permissions(path("real.kfg"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The relative target is resolved from the link's own folder, so it means the real.kfg beside
  // it.
  fs::create_symlink("real.kfg", path("link.kfg"));
  fs::create_symlink("/dev/null", path("null.kfg"));
  struct Case {
    const char* name;
    std::string args;
    std::string env;
    int status;
    std::string message;
  };
  // The env column also takes shell commands: the file-size limit is set in the shell that runs
  // that one command and ends with it. The last three rows are refused for their names alone,
  // hence status 2.
  const Case cases[] = {
      {"a file-size limit", "convert " + bin + " -o " + path("big.kfg"), "ulimit -f 1;", 1,
       "cannot write " + path("big.kfg") + ": File too large"},
      {"a link to a character device", "convert " + bin + " -o " + path("null.kfg"), "", 1,
       "cannot write " + path("null.kfg") + ": File exists"},
      {"a directory", "convert " + bin + " -o " + path("dir.kfg"), "", 1,
       "cannot write " + path("dir.kfg") + ": not a regular file but a folder"},
      {"the input itself", "convert " + bin + " -o " + bin, "", 2, "is the input file"},
      {"a .bin name for the .kfg form", "convert " + bin + " -o " + path("out.bin"), "", 2, "is a .kfg file"},
      {"a name of neither form", "defaults --model 32 -o " + path("out.txt"), "", 2, "must end in .kfg"},
  };
  // The table above only holds the path, so it is enough that the folder exists before the loop
  // starts.
  fs::create_directory(path("dir.kfg"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = cli(c.args, c.env);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The five names are the ones set up above. Anything else, be it a temporary file or a partial
    // big.kfg, out.bin or out.txt, fails the row.
    EXPECT_EQ(leftovers(temp_.dir().string(), {"in.bin", "real.kfg", "link.kfg", "null.kfg", "dir.kfg"}),
              std::vector<std::string>{});
  }
  // A program that replaced the link's target instead of refusing it could, with enough rights,
  // turn the device into a plain file.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(fs::file_size(bin), fs::file_size(make_sample("again.bin"))) << "the input is as it was";

  // Through a link: the link stays, its target is replaced and keeps its mode.
  const Outcome through_link = cli("convert " + bin + " -o " + path("link.kfg"));
  ASSERT_EQ(through_link.status, 0) << through_link.err;
  EXPECT_TRUE(fs::is_symlink(path("link.kfg")));
  // The file held "old" before, which info would refuse, so success means that the new content
  // arrived through the link.
  EXPECT_EQ(cli("info " + path("real.kfg")).status, 0);
  EXPECT_EQ(fs::status(path("real.kfg")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(CliFiles, DumpListsItemsAndMasksSecrets) {
  // Model 39 has a wireless section, which the checks below need.
  const std::string wireless = make_sample("wireless.kfg", 39);
  const Outcome run = cli("dump " + wireless + " --json");
  ASSERT_EQ(run.status, 0) << run.err;
  const json doc = json::parse(run.out);
  EXPECT_EQ(doc["environment_parsed"], true);
  EXPECT_EQ(doc["items"][0]["type"], 2);
  EXPECT_EQ(doc["items"][0]["index"], 1);
  EXPECT_TRUE(doc["items"][0]["check_ok"]);
  EXPECT_EQ(doc["record"]["model"], "XKC-P15");
  EXPECT_EQ(doc["record"]["ip_address"], "10.1.0.1");
  EXPECT_EQ(doc["record"]["comment"], "bench 4");
  EXPECT_EQ(doc["record"]["wireless"]["ssid"], "varnel");
  EXPECT_EQ(doc["record"]["ports"][0]["local_port"], 1470);
}

TEST_F(CliFiles, UsageErrorsAndKeyBase) {
  // No command, a command without its file and an unknown command are all errors of usage; asking
  // for help is not.
  EXPECT_EQ(cli("").status, 2);
  EXPECT_EQ(cli("info").status, 2);
  EXPECT_EQ(cli("frobnicate x").status, 2);
  EXPECT_EQ(cli("--help").status, 0);
  const std::string kfg = make_sample("key.kfg");
  const Outcome bad_env = cli("info " + kfg, "KAVESH_KEY_BASE=abc");
  EXPECT_EQ(bad_env.status, 2);
  // The value came from the environment and not from an option, so the message has to name the
  // variable.
  EXPECT_NE(bad_env.err.find("KAVESH_KEY_BASE"), std::string::npos);
  // A key base is never empty: /dev/null, which is the empty password, is refused here.
  const Outcome empty_key = cli("--key-base-file /dev/null info " + kfg);
  EXPECT_EQ(empty_key.status, 2);
  EXPECT_EQ(empty_key.err, "kavesh-cli: --key-base-file must be 28 hex digits\n");
  const Outcome bad_option = cli("info " + kfg + " --key-base 12");
  EXPECT_EQ(bad_option.status, 2);
  EXPECT_NE(bad_option.err.find("--key-base"), std::string::npos);
  // Another key base cannot read the file: its block no longer parses.
  const Outcome other_key = cli("info " + kfg + " --key-base 00112233445566778899AABBCCDD");
  EXPECT_EQ(other_key.status, 1);
  // This key base has the full 28 digits, so it passes the check of its form and fails only when
  // the file is read: status 1, not 2.
  EXPECT_NE(other_key.err.find(kfg + ": Fail to read environment variables."), std::string::npos) << other_key.err;
  // The sample was made with no key base given, so being able to read it shows that this value is
  // the one used by default.
  const Outcome same_key_by_env = cli("info " + kfg, "KAVESH_KEY_BASE=4b617665736844656661756c7421");
  EXPECT_EQ(same_key_by_env.status, 0) << same_key_by_env.err;
}

// Help lines a terminal of 80 columns shows whole.
std::string wider_than_80(const std::string& text) {
  // Gives back the offending lines themselves, so that a failed comparison prints them; an empty
  // result means that all fit. A line of exactly 80 passes. Bytes are counted, so a character
  // outside ASCII counts as more than one.
  std::istringstream lines(text);
  std::string wide;
  for (std::string line; std::getline(lines, line);)
    if (line.size() > 80) wide += line + "\n";
  return wide;
}

TEST_F(CliFiles, HelpFindsItsWayForANewUser) {
  const Outcome bare = cli("");
  EXPECT_EQ(bare.status, 2);
  EXPECT_NE(bare.err.find("Subcommands:"), std::string::npos) << "no command: the list of commands";
  EXPECT_NE(bare.err.find("  set-passwords"), std::string::npos);

  struct Slip {
    std::string args;
    std::string said;
  };
  // Near misses get a suggestion, and so does "factory", the beginning of a longer name;
  // "frobnicate" resembles nothing and gets a pointer to the list. Options in front of the command
  // and the word help must not get in the way.
  const Slip slips[] = {
      {"serch", "kavesh-cli: unknown command 'serch'; did you mean 'search'?\n"},
      {"wirte x.kfg --all", "kavesh-cli: unknown command 'wirte'; did you mean 'write'?\n"},
      {"--key-base-file /dev/null bakup", "kavesh-cli: unknown command 'bakup'; did you mean 'backup'?\n"},
      {"factory", "kavesh-cli: unknown command 'factory'; did you mean 'factory-defaults'?\n"},
      {"frobnicate", "kavesh-cli: unknown command 'frobnicate'; 'kavesh-cli help' lists the commands\n"},
      {"help serch", "kavesh-cli: unknown command 'serch'; did you mean 'search'?\n"},
  };
  for (const Slip& slip : slips) {
    SCOPED_TRACE(slip.args);
    const Outcome run = cli(slip.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, slip.said);
    EXPECT_EQ(run.out, "");
  }

  const Outcome list = cli("help");
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("Usage: kavesh-cli [OPTIONS] SUBCOMMAND"), std::string::npos) << list.out;
  EXPECT_EQ(wider_than_80(list.out), "");
  // If the heading were missing, find would give npos and substr would throw, which fails the
  // test.
  std::istringstream commands(list.out.substr(list.out.find("Subcommands:")));
  int shown = 0;
  for (std::string line; std::getline(commands, line);) {
    // A command's line starts with exactly two blanks. Headings have none and continuation lines
    // have more, so both are skipped.
    if (line.rfind("  ", 0) != 0 || line[2] == ' ') continue;
    // For "  write  text" the next blank is at 7, and 7 - 2 = 5 characters give "write". With no
    // further blank the count is huge and the rest of the line is taken.
    const std::string command = line.substr(2, line.find(' ', 2) - 2);
    SCOPED_TRACE(command);
    const Outcome help = cli("help " + command);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: kavesh-cli " + command), std::string::npos) << help.out;
    EXPECT_EQ(help.out, cli(command + " --help").out) << "the same help both ways";
    EXPECT_EQ(wider_than_80(help.out), "");
    ++shown;
  }
  // Guards the loop itself: if the layout of the list changed and no line matched, nothing would
  // have been checked.
  EXPECT_GE(shown, 15);
  EXPECT_NE(cli("help write").out.find("--password-file"), std::string::npos);
}

// What a terminal would act on: escape, bell, carriage return, a C1
// control, a byte that is not UTF-8.
bool acts_on_a_terminal(const std::string& said) {
  // The C1 control is looked for as its two UTF-8 bytes together, since either byte may belong to
  // a harmless character. The newline is not in the list because messages end with one.
  return said.find_first_of("\x1b\x07\r\xff") != std::string::npos || said.find("\xc2\x9b") != std::string::npos;
}

// A message that quotes what the user gave (a command, a file's name, an
// option's value, a variable) quotes it as a device's text is shown, and
// shortened: no escape sequence reaches the terminal, no argument is printed
// whole.
TEST_F(CliFiles, MessagesQuoteUserTextPrintableAndShort) {
  const std::string hostile = "x\x1b[2J\x1b]0;owned\x07\rfake\xc2\x9b\xff\ny";
  // One question mark stands for each control character or bad byte. Between "fake" and "y" there
  // are three: the pair c2 9b is one character, ff is a bad byte and the newline is a control.
  const std::string shown = "x?[2J?]0;owned??fake???y";
  // Far longer than a message may be, yet below the 128 KiB that Linux allows for one argument.
  // The shell receives the whole command as a single argument, so this bounds the full line too.
  const std::string huge(100000, 'a');
  // The password file carries the hostile name and was never created, so the failure has to quote
  // it. The data folder is put under the temporary directory to keep the run away from the user's
  // own.
  const std::string plant = "KAVESH_RECORD_TO='postgresql://station@/plant?host=" + path("none") +
                            "' XDG_DATA_HOME=" + path("data") + " KAVESH_RECORD_PASSWORD_FILE='" + path(hostile) + "'";
  // File names and the record's settings fail with 1; command names and dates or addresses that
  // cannot be read fail with 2.
  const struct {
    std::string args;
    std::string env;
    int status;
  } cases[] = {
      {"'" + hostile + "'", "", 2},
      {"help '" + hostile + "'", "", 2},
      {"info '" + path(hostile) + "'", "", 1},
      {"history --since '" + hostile + "'", "", 2},
      {"history --mac '" + hostile + "'", "", 2},
      {"record push", plant, 1},
      {huge, "", 2},
      {"info " + huge, "", 1},
      {"history --until " + huge, "", 2},
  };
  for (const auto& c : cases) {
    // Cut to 40 characters, or a failing row would print its 100000-letter argument in full.
    SCOPED_TRACE(c.args.substr(0, 40));
    const Outcome run = cli(c.args, c.env);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_FALSE(acts_on_a_terminal(run.err)) << run.err;
    EXPECT_LT(run.err.size(), 1000u) << "shortened";
    // Rows with only the huge text have nothing to replace. The record row carries the hostile
    // text in its environment, so both columns are searched.
    if (c.args.find(hostile) != std::string::npos || c.env.find(hostile) != std::string::npos) {
      EXPECT_NE(run.err.find(shown), std::string::npos) << run.err;
    }
  }
}

}  // namespace
