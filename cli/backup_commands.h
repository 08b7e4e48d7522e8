#pragma once
// kavesh-cli show (a device's environment, decoded) and backup (devices'
// environments kept as .kfg files).

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>

#include "cli/device_options.h"

namespace kavesh::cli {

void add_backup_commands(CLI::App& app, std::function<int()>& run, const std::shared_ptr<DeviceOptions>& options,
                         const std::function<void(CLI::App*)>& common);

}  // namespace kavesh::cli
