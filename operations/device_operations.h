#pragma once
// The four operations that send something to one device, each run through
// the exchange: an environment block, a whole record (as it is, or with a
// model's factory defaults laid over it), the password slots, and the data read.

#include <cstdint>

#include "kavesh/env_record.h"
#include "kavesh/device_library.h"
#include "protocol/device_table.h"
#include "protocol/library_state.h"

namespace kavesh::detail {

enum class RecordForm { store, defaults };

// Each works on a device its caller found once, in the list of `list_kind`.
int write_environment(ProtocolState& state, int list_kind, DeviceEntry& entry, int product_code, Bytes block, int port,
                      int& err_out);
int write_record(ProtocolState& state, int list_kind, DeviceEntry& entry, RecordForm form,
                 const PasswordBuffer& password, int port, int& err_out);
// `confirmed` tells, after a success, whether the device's answer shows the
// new password in force (a masked slot cannot show a change from one
// password to another).
int write_password_slots(ProtocolState& state, int list_kind, DeviceEntry& entry, const PasswordBuffer& first,
                         const PasswordBuffer& second, int port, int& err_out, bool& confirmed);
int read_data(ProtocolState& state, int list_kind, DeviceEntry& entry, DeviceDataArea& area, int port, int& err_out);

// Whether an environment write of `product_code` to the device goes to its
// secondary port (50007): the multi-port models listen there.
bool environment_write_uses_secondary(const DeviceEntry& entry, int product_code);

// The item of type 10 that a device with capability 10 expects at the end of
// a record write: ten bytes of a fresh GUID.
bool guid_item(std::array<std::uint8_t, 16>& item);

}  // namespace kavesh::detail
