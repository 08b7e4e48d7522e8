#include "operations/device_library.h"

namespace kavesh {

bool device_details(const DeviceSummary& row, DeviceDetails& out) {
  const DeviceEntry* entry = find_device_entry(row.list_kind, row.mac);
  if (!entry) return false;
  out.env = entry->env;
  out.parse_result = entry->parse_result;
  out.enciphered = entry->enciphered;
  out.capability_flags = entry->capability_flags;
  out.sender_port = entry->sender_port;
  return true;
}

}  // namespace kavesh
