#pragma once
// Help that a new user can find: descriptions folded to a terminal's 80
// columns, and the nearest commands named for a misspelt one. (The parser's
// side of help is in command_line.cpp.)

#include <optional>
#include <string>
#include <vector>

namespace kavesh::cli {

// Help lines fit this many columns (and so do the manual pages made from them).
inline constexpr std::size_t HELP_COLUMNS = 80;

// Folds `text` into lines of at most `width` columns at spaces; a word
// longer than a line stands alone. Line breaks already in the text stay.
std::string fold_text(const std::string& text, std::size_t width);

// The commands among `known` nearest to `word` (a typing slip or a prefix
// away), best first.
std::vector<std::string> nearest_commands(const std::string& word, const std::vector<std::string>& known);

// "unknown command 'serch'; did you mean 'search'?", or how to list them.
std::string unknown_command_text(const std::string& word, const std::vector<std::string>& commands);

// The first word of the command line that is not an option or an option's
// value (options taking a value are named in `with_value`); none when there is none.
std::optional<std::string> command_word(int argc, const char* const* argv, const std::vector<std::string>& with_value);

}  // namespace kavesh::cli
