#pragma once
// The two searches: every device by broadcast on every local interface, or
// one device by hardware address or by address/host name.

#include <cstdint>
#include <string>

#include "platform/net.h"
#include "protocol/device_table.h"
#include "kavesh/library_settings.h"

namespace kavesh::detail {

struct ProtocolState;

// A library's search settings: the local interface every search and exchange
// is limited to (all zero: every interface), and when a search may end.
struct SearchSettings {
  platform::Ipv4Octets filter{};
  SearchEnding ending{};
};

// Both take the interface filter and the search ending from the state's settings.
int search_all_devices(ProtocolState& state, int port, int& err_out);
// mode 0: the device whose hardware address is `device_id`; mode 1: the
// device at `host_text` (dotted address or host name).
int search_device_by_address(ProtocolState& state, int mode, const DeviceId& device_id, const std::string& host_text,
                             int port, int& err_out);

int broadcast_search(ProtocolState& state, int mode, const platform::Ipv4Octets& target_address, int& found_out,
                     int& err_out, int port, const platform::Ipv4Octets& filter_address);
int directed_search(ProtocolState& state, int mode, const DeviceId& device_id,
                    const platform::Ipv4Octets& target_address, EnvRecord& record_io, int& err_out, int port,
                    const platform::Ipv4Octets& filter_address);

}  // namespace kavesh::detail
