#pragma once
// The commands that talk to devices.

#include <CLI/CLI.hpp>
#include <functional>

#include "operations/device_library.h"

namespace kavesh::cli {

void add_device_commands(CLI::App& app, std::function<int()>& run, DeviceLibrary& library);

}  // namespace kavesh::cli
