#pragma once
// What a device would refuse, or what would make it unreachable, checked on a
// record before it is written: the local address against its mask, the local
// ports, the output macros and the I/O address windows.

#include <cstdint>

#include "kavesh/env_record.h"

namespace kavesh::detail {

bool check_local_address(const EnvRecord& record);
// 0, or -2 (duplicate), -3 (port 23), -4 (Modbus/TCP), -5 (web), -6 (50005), -7 (50006).
int check_local_ports(const EnvRecord& record);
bool check_macro(const Field<32>& text);
bool check_io_addresses(const EnvRecord& record);

// The checks in the order a record write runs them: 0, or the library code
// of the first failure.
int check_record(const EnvRecord& record);

bool is_io_device(const EnvRecord& record);

}  // namespace kavesh::detail
