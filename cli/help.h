#pragma once
// Help that a new user can find: descriptions folded to a terminal's 80
// columns, `kavesh-cli help [COMMAND]`, the command list when no command is
// given, and the nearest commands named for a misspelt one.

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavesh::cli {

// Help lines fit this many columns (and so do the manual pages made from them).
inline constexpr std::size_t HELP_COLUMNS = 80;

// Folds `text` into lines of at most `width` columns at spaces; a word
// longer than a line stands alone. Line breaks already in the text stay.
std::string fold_text(const std::string& text, std::size_t width);

// Sets the folding formatter on `app`; commands added later inherit it.
void use_folded_help(CLI::App& app);

// The commands among `known` nearest to `word` (a typing slip or a prefix
// away), best first.
std::vector<std::string> nearest_commands(const std::string& word, const std::vector<std::string>& known);

// Registers `help [COMMAND]`, which prints the program's or a command's help.
void add_help_command(CLI::App& app, std::function<int()>& run);

// The first word of the command line that is not an option or an option's
// value (options taking a value are named in `with_value`); none when there is none.
std::optional<std::string> command_word(int argc, const char* const* argv, const std::vector<std::string>& with_value);

bool is_command(const CLI::App& app, const std::string& word);

// Says on standard error that `word` is no command, naming the nearest ones
// or else how to list them.
void say_unknown_command(const CLI::App& app, const std::string& word);

}  // namespace kavesh::cli
