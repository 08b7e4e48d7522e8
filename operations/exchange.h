#pragma once
// The request/response exchange with one device that every device operation
// runs: lookup, socket set-up on the interface the device was found through,
// the request (whole and twice, or in fragments), the wait for the device's
// answer, and the result byte turned into a library code.

#include <cstdint>
#include <functional>
#include <span>

#include "protocol/device_table.h"
#include "protocol/frame.h"
#include "protocol/library_state.h"

namespace kavesh::detail {

inline constexpr unsigned SEND_PAUSE_MS = 10;
inline constexpr std::size_t FRAGMENT_PAYLOAD = 1428;
inline constexpr int REPLY_WAIT_SECONDS = 3;
inline constexpr std::uint32_t REPLY_WINDOW_MS = 3000;
inline constexpr int DATA_REPLY_WAIT_SECONDS = 2;
inline constexpr std::uint32_t DATA_REPLY_WINDOW_MS = 2000;

struct ExchangePlan {
  int list_kind = LIST_BROADCAST;
  DeviceEntry* entry = nullptr;  // the device, found once by the operation
  int port = 0;
  std::uint8_t command = CMD_SET_ENVIRONMENT;
  bool secondary_socket = false;  // the multi-port models listen on 50007
  int wait_seconds = REPLY_WAIT_SECONDS;
  std::uint32_t window_ms = REPLY_WINDOW_MS;
  // Before any socket is opened: 0, or the library code that ends the exchange.
  std::function<int(DeviceEntry&)> checks;
  // Where the request goes (the device's reply address) and what `request` holds.
  std::function<void(DeviceEntry&, ExchangeContext&, platform::Ipv4Octets& target)> prepare;
  // Leaves the datagram in send_buffer/send_length; false when it cannot be built.
  std::function<bool(DeviceEntry&, ExchangeContext&)> build;
  // Runs on the matching reply before its result byte is looked at; a
  // library code other than 0 is the exchange's outcome when the device
  // answered success.
  std::function<int(DeviceEntry&, ExchangeContext&)> on_reply;
};

// 1, or -1 with the library or platform code in `err_out`.
int run_exchange(ProtocolState& state, const ExchangePlan& plan, int& err_out);

// Whatever already waits on the sockets came before a request and cannot be
// its answer; it is read and dropped.
void discard_waiting(std::span<const platform::SocketHandle> sockets);

// The protocol has no authentication; an answer is taken only from where the
// device was found: its address and the port it answered from.
bool from_where_found(const platform::Ipv4Endpoint& sender, const DeviceEntry& entry);

// An answer in the name of the device with address `mac` to `command`.
bool names_the_device(Bytes datagram, const MacAddress& mac, std::uint8_t command);

// The library code of a device's result byte (0 for success).
int device_result_code(std::uint8_t result);

// The datagrams of a request: whole, or cut into fragments of
// FRAGMENT_PAYLOAD bytes that share the header's sequence and check.
std::vector<std::vector<std::uint8_t>> request_datagrams(Bytes request, bool fragmented);

}  // namespace kavesh::detail
