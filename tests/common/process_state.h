#pragma once
// The tests that drive the process-wide library (the seven entry points)
// look into its protocol state through these.

#include "protocol/library_state.h"

namespace kavesh::detail {

inline DeviceTable& process_devices() { return process_state().devices; }
inline InterfaceState& process_interfaces() { return process_state().interfaces; }
inline InterfaceTable& process_interface_table() { return process_state().interfaces.table; }
inline FragmentStore& process_fragments() { return process_state().fragments; }

}  // namespace kavesh::detail
