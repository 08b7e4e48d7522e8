#pragma once
// Every command's options and help, in one place: the rest of cli/ runs the
// commands and knows nothing of the argument parser.

#include <CLI/CLI.hpp>
#include <functional>

#include "kavesh/device_library.h"

namespace kavesh::cli {

// Adds every command to `app`; `run` receives the chosen command's action,
// which works with `library`.
void add_commands(CLI::App& app, std::function<int()>& run, DeviceLibrary& library);

}  // namespace kavesh::cli
