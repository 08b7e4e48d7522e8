#pragma once
// The one place where the command line turns result codes into the
// operator's texts.

#include <string>

#include "envdata/env_file.h"

namespace kavesh::cli {

// Exit statuses of every command.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

std::string text_of(int string_id);

// The message for a file the reader refused: strings 133 to 137, or the
// "[code] text" of the system error that kept it from being opened.
std::string reader_message(const EnvFile& file);

}  // namespace kavesh::cli
