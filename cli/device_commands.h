#pragma once
// The commands that talk to devices.

#include <CLI/CLI.hpp>
#include <functional>

namespace kavesh::cli {

void add_device_commands(CLI::App& app, std::function<int()>& run);

}  // namespace kavesh::cli
