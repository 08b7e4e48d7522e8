#pragma once
// What a caller may set for the library's searches and exchanges, what it
// learns of the socket set-up, and the protocol's own timing.

#include <atomic>
#include <cstdint>
#include <vector>

#include "kavesh/env_record.h"
#include "kavesh/net.h"

namespace kavesh {

inline constexpr unsigned SEND_GAP_MS = 10;
inline constexpr int WAIT_SECONDS = 2;
inline constexpr std::uint32_t COLLECT_MS = 2000;

// How searches may end before the protocol's window: once `settle_ms`
// passed without a datagram after the last one (or after the last send),
// once `expect` devices answered, once every device of `expect_devices`
// answered; and the request is sent again `repeat` times inside the window
// (at the settle time, or spread over the window), so that a lossy network
// loses fewer devices. All zero and empty (the default) is the protocol's
// own timing. A search also ends within STOP_POLL_MS once `*stop` is set,
// with what it heard until then: an operator's Cancel must not wait out a
// window (a search by hardware address then did not find its device).
struct SearchEnding {
  int settle_ms = 0;
  int expect = 0;
  int repeat = 0;
  std::vector<MacAddress> expect_devices = {};
  const std::atomic<bool>* stop = nullptr;
};
inline constexpr int STOP_POLL_MS = 50;

// What the last socket set-up could not have as asked, for the faces to say:
// the receive room the system granted (bytes; a search of a large fleet may
// lose answers beyond it), and the system's error when the broadcast
// listeners could not be opened (0 when they were).
struct SocketSetupNotes {
  int receive_buffer_bytes = 0;
  int broadcast_listener_error = 0;
};
// The room asked for: thousands of devices answer a broadcast within a few
// milliseconds, while the search still pauses between its two sends. Below
// RECEIVE_BUFFER_ENOUGH_BYTES (about a thousand answers at once) the faces
// say what the system granted.
inline constexpr int RECEIVE_BUFFER_BYTES = 16 << 20;
inline constexpr int RECEIVE_BUFFER_ENOUGH_BYTES = 4 << 20;

// Only one process of a network namespace uses the devices' ports at a time:
// a search or exchange waits up to this long for another one (ERR_PORTS_BUSY
// after that).
inline constexpr int PORTS_WAIT_MS = 30000;

// The host's adapters that searches and exchanges use, in the system's
// order: up, with a non-zero IPv4 address (`only` when that is not zero), the
// first such address of each. 0, or the system's error number.
int list_usable_adapters(std::vector<platform::HostAddress>& out, const platform::Ipv4Octets& only = {});

}  // namespace kavesh
