#pragma once
// The two searches: every device by broadcast on every local interface, or
// one device by hardware address or by address/host name.

#include <cstdint>
#include <string>

#include "platform/net.h"
#include "protocol/device_table.h"
#include "kavesh/library_settings.h"

namespace kavesh::detail {

// Limits every later search and exchange to the local interface with this
// address (all zero: every interface).
void set_interface_filter(const platform::Ipv4Octets& address);
const platform::Ipv4Octets& interface_filter();
void set_search_ending(const SearchEnding& how);

// Both take the interface filter and the search ending from the library's settings.
int search_all_devices(int port, int& err_out);
// mode 0: the device whose hardware address is `device_id`; mode 1: the
// device at `host_text` (dotted address or host name).
int search_device_by_address(int mode, const DeviceId& device_id, const std::string& host_text, int port,
                             int& err_out);

int broadcast_search(int mode, const platform::Ipv4Octets& target_address, int& found_out, int& err_out, int port,
                     const platform::Ipv4Octets& filter_address);
int directed_search(int mode, const DeviceId& device_id, const platform::Ipv4Octets& target_address,
                    EnvRecord& record_io, int& err_out, int port, const platform::Ipv4Octets& filter_address);

}  // namespace kavesh::detail
