#pragma once
// The operations on one device of the table: the device is resolved once
// (its row, then its entry in the row's list), the passwords are checked,
// and the device operation runs on that entry. Each returns 1, or -1 with a
// code in `err_out`.

#include <cstdint>
#include <string>

#include "kavesh/device_library.h"
#include "protocol/library_state.h"

namespace kavesh::detail {

int store_device_record(ProtocolState& state, const DeviceId& target, const char* password, int port, int& err_out);
int read_device_data(ProtocolState& state, const DeviceId& target, DeviceDataArea& area, int port, int& err_out);
int write_passwords(ProtocolState& state, const DeviceId& target, const char* password, const char* second_password,
                    int port, int& err_out, bool& confirmed);
int write_factory_defaults(ProtocolState& state, const DeviceId& target, int model_code, int port, int& err_out);
int send_environment_data(ProtocolState& state, int list_kind, const DeviceId& target, int product_code, Bytes block,
                          int port, int& err_out);

}  // namespace kavesh::detail
