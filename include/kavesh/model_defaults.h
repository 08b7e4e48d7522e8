#pragma once
// Factory defaults: lays one model's identity, ports and groups over a record
// and clears most settings. The hardware address, the passwords, the reply
// address, the firmware version and other models' groups keep their values.

#include <cstdint>

#include "kavesh/env_record.h"

namespace kavesh {

// 1 when the defaults were applied, 0 for an unknown model code (the record is
// then untouched). `device_has_wlan` matters only for product 96.
int apply_model_defaults(int model_code, bool device_has_wlan, EnvRecord& record);

}  // namespace kavesh
