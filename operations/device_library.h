#pragma once
// The device library's front door: everything the command line and the
// dialog may use. The rest of protocol/ and operations/ is the library's own
// (a CTest check fails when cli/ or console/ includes it directly).
//
// The seven entry points (entry_points.h) return 1, or -1 with a code:
//   SearchAllDevices        a system error (sockets), ERR_NO_INTERFACE, ERR_PORTS_BUSY
//   SearchDeviceByAddress   the above, a resolver code, ERR_NO_RESPONSE
//   SendEnvironmentData     ERR_NO_DEVICE, ERR_DATA_TOO_LONG, ERR_NO_INTERFACE, ERR_PORTS_BUSY,
//                           ERR_NO_RESPONSE, ERR_ANSWER_FROM_ELSEWHERE, a system error, and the
//                           device's refusals: ERR_PASSWORD_MISMATCH, ERR_PRODUCT_MISMATCH,
//                           ERR_DEVICE_RESULT_1, _4, _5, ERR_UNKNOWN_RESPONSE
//   StoreDeviceRecord       as SendEnvironmentData, ERR_PASSWORD_LENGTH, and the record checks
//                           ERR_LOCAL_IP to ERR_LOCAL_PORT_50006
//   WriteFactoryDefaults    as StoreDeviceRecord (ERR_NO_DEVICE also for an unknown model)
//   WritePasswords          as SendEnvironmentData but ERR_DATA_TOO_LONG, ERR_PASSWORD_LENGTH
//   ReadDeviceData          as SendEnvironmentData but ERR_DATA_TOO_LONG, ERR_DATA_UNREADABLE
// write_environment_batch (batch_write.h) gives SendEnvironmentData's codes per device.
//
// Settings, each for every later search or exchange: set_interface_filter
// and set_search_ending (discovery), set_device_table_capacity (the table),
// set_ports_wait (one process at a time on the devices' ports). What the
// socket set-up could not have as asked: socket_setup_notes(); the adapters
// used: list_usable_adapters().

#include "operations/batch_write.h"
#include "operations/entry_points.h"
#include "protocol/interfaces.h"

namespace kavesh {

// A listed device as its last answer described it: a copy, for reading.
struct DeviceDetails {
  EnvRecord env;
  std::int32_t parse_result;  // 1 when every item of the answer was read
  std::int32_t enciphered;    // the device answers enciphered
  std::array<std::int32_t, CAPABILITY_COUNT> capability_flags;
  std::int32_t sender_port;
};

// The details of the device of a summary row; false when it is no longer listed.
bool device_details(const DeviceSummary& row, DeviceDetails& out);

}  // namespace kavesh
