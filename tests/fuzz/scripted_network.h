#pragma once
// A network that exists only in a script, linked in place of the platform's
// sockets and clock: one local interface (eth0, 10.0.0.1/24, index 2),
// sends that are counted, and datagrams that arrive in the script's order
// on the unicast socket or on the broadcast listener. Time is the script's
// own: waits and pauses advance it and cost nothing.

#include <cstdint>
#include <vector>

#include "platform/net.h"

namespace kavesh::fuzz {

struct ScriptedDatagram {
  platform::Ipv4Endpoint from;
  bool to_listener;
  std::vector<std::uint8_t> bytes;
};

inline constexpr platform::Ipv4Octets LOCAL_ADDRESS = {10, 0, 0, 1};
inline constexpr int LOCAL_IF_INDEX = 2;

void set_script(std::vector<ScriptedDatagram> datagrams);
// The datagrams handed to the program so far, in order.
const std::vector<ScriptedDatagram>& delivered();
std::uint32_t script_clock_ms();

}  // namespace kavesh::fuzz
