#pragma once
// The command line's exit statuses, and the station's texts under their
// short names.

#include "station/messages.h"

namespace kavesh::cli {

// Exit statuses of every command.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

using station::error_message;
using station::file_problem;
using station::reader_message;
using station::text_of;

}  // namespace kavesh::cli
