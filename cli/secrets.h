#pragma once
// Passwords for the device commands: from a file, or typed at a terminal
// without echo. Never from the command line, never printed.

#include <optional>
#include <string>

namespace kavesh::cli {

// The first line of `file` when one is given; else, on a terminal, what the
// operator types after `prompt`; else an empty password. None when the file
// cannot be read (`error` says why).
std::optional<std::string> read_password(const std::string& file, const std::string& prompt, std::string& error);

// Asks a yes/no question on the terminal; true only for an answer starting with y.
bool confirm(const std::string& question);

bool on_terminal();

}  // namespace kavesh::cli
