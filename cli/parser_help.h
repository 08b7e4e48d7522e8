#pragma once
// The parser's side of help and usage errors: help folded and in plain
// words, the help command, and the usage errors said as the tool says its
// own ("kavesh-cli: ..." with the nearest command or option). With
// command_line.cpp, the only file of cli/ that knows the argument parser.

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

namespace kavesh::cli {

// Help of `app` and of the commands added to it afterwards: folded to
// HELP_COLUMNS, each option's value named plainly.
void use_folded_help(CLI::App& app);

// "help [COMMAND...]": the help of the tool or of a command at any depth
// (help record push); `run` receives it as the chosen action.
void add_help_command(CLI::App& app, std::function<int()>& run);

// What the words of a command line name, read before the parser reads
// them, so that a slip is said with its nearest correct word.
struct WordsRead {
  const CLI::App* command = nullptr;  // the deepest command named
  std::string error;                  // an unknown command or option, said; empty when none
  bool asks_itself = false;           // --help, -h or --version
};
WordsRead read_words(const CLI::App& app, int argc, const char* const* argv);

// A command that takes one of its own commands (the tool, record) and was
// given none.
bool lacks_its_command(const CLI::App& command);

// The help of `command`, named by its whole path (kavesh-cli record push).
std::string help_of(const CLI::App& command);

// The parser's own errors said as the tool's usage errors: one line
// "kavesh-cli: ..." with the arguments given quoted in order.
std::string failure_text(const CLI::App* app, const CLI::Error& e);

}  // namespace kavesh::cli
