#pragma once
// Help that a new user can find: the nearest commands and options named for
// a misspelt one. (The parser's side of help is in parser_help.cpp; help
// folded to HELP_COLUMNS with kavesh/device_summary.h's fold_text.)

#include <string>
#include <vector>

#include "kavesh/device_summary.h"

namespace kavesh::cli {

// The names among `known` nearest to `word` (a typing slip or a prefix
// away), best first.
std::vector<std::string> nearest_commands(const std::string& word, const std::vector<std::string>& known);

// "unknown command 'record pus'; did you mean 'record push'?", or how to
// list them; `path` names the command whose commands `commands` are (empty:
// the tool's own).
std::string unknown_command_text(const std::string& word, const std::vector<std::string>& commands,
                                 const std::string& path = "");

// "unknown option '--mca' for 'write'; did you mean '--mac'?", or where the
// options are listed; `options` are the names the command takes (--mac, -o).
std::string unknown_option_text(const std::string& option, const std::vector<std::string>& options,
                                const std::string& path);

}  // namespace kavesh::cli
