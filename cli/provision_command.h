#pragma once
// kavesh-cli provision: each device of a manifest written as its row says.

#include "cli/device_options.h"

namespace kavesh::cli {

int run_provision(const DeviceOptions& o);

// A manifest's text, at most 4 MiB; empty with the reason when it cannot be read.
std::string manifest_text(const std::string& path, std::string& error);

}  // namespace kavesh::cli
