#pragma once
// The commands that work on environment files: info, dump, convert, and
// defaults (a model's factory defaults written out as a file).

#include <CLI/CLI.hpp>
#include <functional>

namespace kavesh::cli {

// Adds the file commands to `app`; `run` receives the chosen command's action.
void add_file_commands(CLI::App& app, std::function<int()>& run);

}  // namespace kavesh::cli
