#pragma once
// IPv4 addresses as the faces see them: the host's adapters, and the dotted
// text of an address. The sockets are the library's own (platform/net.h).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kavesh::platform {

using Ipv4Octets = std::array<std::uint8_t, 4>;

struct Ipv4Endpoint {
  Ipv4Octets address{};  // first octet first
  std::uint16_t port = 0;  // host order
};

struct HostAddress {
  int if_index = 0;
  Ipv4Octets address{};
  std::string name;         // the adapter's name ("eth1")
  Ipv4Octets netmask{};
  Ipv4Octets broadcast{};   // all zero when the adapter has none
  bool up = false;
  bool loopback = false;
};
// The host's IPv4 addresses with their interface indexes, in the system's order.
// Returns 0, or the system's error number.
int list_host_addresses(std::vector<HostAddress>& out);

// Starts and stops the system's socket library (a no-op on POSIX), counted.
// Returns 0, or the system's error.
int start_socket_library();
void stop_socket_library();

// Waits up to `timeout_ms` until a stream connection's socket (a client
// library's, given as the system's number or handle) can be read, or also
// written when `for_writing` (a sender that waits only to write would miss
// the server's answer that it stopped reading). 1 when it can, 0 on
// time-out, -1 on failure.
int wait_connection(std::intptr_t socket, bool for_writing, int timeout_ms);

std::string dotted(const Ipv4Octets& address);
// Reads a dotted IPv4 address ("10.0.0.5"); false for anything else.
bool parse_dotted(const std::string& text, Ipv4Octets& out);

}  // namespace kavesh::platform
