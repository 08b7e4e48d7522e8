#pragma once
// kavesh-cli line: the hands-free line, each device written, verified and
// recorded as it is plugged in.

#include "cli/device_options.h"

namespace kavesh::cli {

int run_line(const DeviceOptions& o);

}  // namespace kavesh::cli
