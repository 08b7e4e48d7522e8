#pragma once
// The two searches: every device by broadcast on every local interface, or
// one device by hardware address or by address/host name.

#include <cstdint>
#include <string>

#include "platform/net.h"
#include "protocol/device_table.h"

namespace kavesh {

inline constexpr unsigned SEND_GAP_MS = 10;
inline constexpr int WAIT_SECONDS = 2;
inline constexpr std::uint32_t COLLECT_MS = 2000;
inline constexpr int SERVICE_PORT = 50005;

// Limits every later search and exchange to the local interface with this
// address (all zero: every interface). The command line's --interface.
void set_interface_filter(const platform::Ipv4Octets& address);
const platform::Ipv4Octets& interface_filter();

// How later searches may end before the protocol's window: once `settle_ms`
// passed without a datagram after the last one (or after the last send),
// once `expect` devices answered; and the request is sent again `repeat`
// times inside the window (at the settle time, or spread over the window),
// so that a lossy network loses fewer devices. All zero (the default) is
// the protocol's own timing.
struct SearchEnding {
  int settle_ms = 0;
  int expect = 0;
  int repeat = 0;
};
void set_search_ending(const SearchEnding& how);

int SearchAllDevices(int port, int& err_out);
// mode 0: the device whose hardware address is `device_id`; mode 1: the
// device at `host_text` (dotted address or host name).
int SearchDeviceByAddress(int mode, const DeviceId& device_id, const std::string& host_text, int port,
                          int& err_out);

int broadcast_search(int mode, const platform::Ipv4Octets& target_address, int& found_out, int& err_out, int port,
                     const platform::Ipv4Octets& filter_address);
int directed_search(int mode, const DeviceId& device_id, const platform::Ipv4Octets& target_address,
                    EnvRecord& record_io, int& err_out, int port, const platform::Ipv4Octets& filter_address);

}  // namespace kavesh
