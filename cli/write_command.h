#pragma once
// kavesh-cli write: a file's environment into one device, or into every
// device of the file's product, pinned by --targets or --expect.

#include "cli/device_options.h"

namespace kavesh::cli {

int run_write(const DeviceOptions& o);

}  // namespace kavesh::cli
