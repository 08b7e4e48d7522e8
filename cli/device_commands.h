#pragma once
// The commands that talk to one device, and search and models.

#include "cli/device_options.h"

namespace kavesh::cli {

int run_search(const DeviceOptions& o);
int run_store_record(const DeviceOptions& o);
int run_factory_defaults(const DeviceOptions& o);
int run_set_passwords(const DeviceOptions& o);
int run_read_data(const DeviceOptions& o);
int run_models(bool as_json);

}  // namespace kavesh::cli
