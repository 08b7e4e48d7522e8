#pragma once
// kavesh-cli provision: each device of a manifest written as its row says.

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>

#include "cli/device_options.h"

namespace kavesh::cli {

void add_provision_command(CLI::App& app, std::function<int()>& run, const std::shared_ptr<DeviceOptions>& options,
                           const std::function<void(CLI::App*)>& common);

}  // namespace kavesh::cli
