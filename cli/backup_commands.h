#pragma once
// kavesh-cli show (a device's environment, decoded) and backup (devices'
// environments kept as .kfg files).

#include "cli/device_options.h"

namespace kavesh::cli {

int run_show(const DeviceOptions& o);
int run_backup(const DeviceOptions& o);

}  // namespace kavesh::cli
