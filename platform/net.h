#pragma once
// IPv4 datagram sockets, readiness waits, the resolver and the host's address
// table, on POSIX. System error numbers are passed through unchanged as
// positive codes; resolver failures keep the resolver's own (negative, above
// -100) codes, which format_system_error words with the resolver's text.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kavesh::platform {

using Ipv4Octets = std::array<std::uint8_t, 4>;

struct Ipv4Endpoint {
  Ipv4Octets address{};  // first octet first
  std::uint16_t port = 0;  // host order
};

using SocketHandle = int;
inline constexpr SocketHandle NO_SOCKET = -1;

// The error number of the socket call that failed last on this thread.
int last_socket_error();

// The socket library is a counted no-op here; tests read the counts to see
// that every start has its stop.
int start_socket_library();
void stop_socket_library();
struct SocketLibraryCounts {
  int starts;
  int stops;
};
SocketLibraryCounts socket_library_counts();

SocketHandle open_udp_socket();
bool enable_broadcast(SocketHandle socket);
bool enable_address_reuse(SocketHandle socket);
bool bind_socket(SocketHandle socket, const Ipv4Endpoint& local);
// Asks for a receive buffer of `bytes` (beyond the system's limit where the
// process may); best effort, so that a burst of answers is not lost.
void enlarge_receive_buffer(SocketHandle socket, int bytes);
void close_socket(SocketHandle socket);

// Bytes sent, or -1.
long send_datagram(SocketHandle socket, std::span<const std::uint8_t> data, const Ipv4Endpoint& to);
// Bytes received into `buffer` (a longer datagram is cut), or -1.
long receive_datagram(SocketHandle socket, std::span<std::uint8_t> buffer, Ipv4Endpoint& from);

// Waits up to `timeout_ms` until a socket of `sockets` is readable and marks
// each readable one in `readable` (same size). Returns how many are readable,
// 0 on time-out, -1 on failure.
int wait_readable(std::span<const SocketHandle> sockets, std::span<std::uint8_t> readable, int timeout_ms);

// Resolves a host name or dotted address to its first IPv4 address.
// Returns 0, or the resolver's code (the system's error number for EAI_SYSTEM).
int resolve_ipv4(const std::string& host, const std::string& service, bool passive, Ipv4Octets& out);

struct HostAddress {
  int if_index;
  Ipv4Octets address;
};
// The host's IPv4 addresses with their interface indexes, in the system's order.
// Returns 0, or the system's error number.
int list_host_addresses(std::vector<HostAddress>& out);

std::string dotted(const Ipv4Octets& address);
// Reads a dotted IPv4 address ("10.0.0.5"); false for anything else.
bool parse_dotted(const std::string& text, Ipv4Octets& out);

// Descriptors this process holds open (for leak checks in tests).
int open_descriptor_count();

}  // namespace kavesh::platform
