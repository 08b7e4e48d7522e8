#pragma once
// kavesh-cli provision: each device of a manifest written as its row says.

#include "cli/device_options.h"

namespace kavesh::cli {

int run_provision(const DeviceOptions& o);

}  // namespace kavesh::cli
