#pragma once
// IPv4 datagram sockets, readiness waits, the resolver and the host's address
// table. System error numbers are passed through unchanged as positive codes
// (on Windows the sockets' WSA codes); on POSIX resolver failures keep the
// resolver's own (negative, above -100) codes. format_system_error words
// every one of them.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kavesh/net.h"

namespace kavesh::platform {

#ifdef _WIN32
using SocketHandle = std::uintptr_t;  // the system's SOCKET
inline constexpr SocketHandle NO_SOCKET = ~SocketHandle{0};
#else
using SocketHandle = int;
inline constexpr SocketHandle NO_SOCKET = -1;
#endif

// The error number of the socket call that failed last on this thread.
int last_socket_error();
// Whether `error` (of last_socket_error) says another socket holds the address.
bool is_address_in_use(int error);

// How often the system's socket library (kavesh/net.h) was started and
// stopped; tests read the counts to see that every start has its stop.
struct SocketLibraryCounts {
  int starts;
  int stops;
};
SocketLibraryCounts socket_library_counts();

SocketHandle open_udp_socket();
// A stream socket: bound and never listening, it holds an address and port
// that datagram sockets share under address reuse (kavesh-sim's claim on a
// device's address, which a second simulator cannot take).
SocketHandle open_stream_socket();
bool enable_broadcast(SocketHandle socket);
bool enable_address_reuse(SocketHandle socket);
bool bind_socket(SocketHandle socket, const Ipv4Endpoint& local);
// Asks for a receive buffer of `bytes` (beyond the system's limit where the
// process may); best effort, so that a burst of answers is not lost. Returns
// the bytes of payload room the system granted.
int enlarge_receive_buffer(SocketHandle socket, int bytes);
// Makes every datagram received on the socket report the interface it
// arrived on (Arrival::if_index), so that one socket bound to the wildcard
// address can serve every interface.
bool enable_arrival_info(SocketHandle socket);
// Whether a UDP socket bound to an adapter's own address also receives the
// broadcasts that arrive on that adapter. Windows delivers them there; Linux
// delivers them only to sockets bound to the wildcard address, so there the
// library listens on the wildcard address as well.
bool bound_sockets_receive_broadcasts();
void close_socket(SocketHandle socket);

// Bytes sent, or -1.
long send_datagram(SocketHandle socket, std::span<const std::uint8_t> data, const Ipv4Endpoint& to);

// How one received datagram came in.
struct Arrival {
  Ipv4Endpoint from;
  int if_index = 0;  // the receiving interface; 0 unless arrival info is enabled
  bool cut = false;  // the datagram was longer than the buffer and lost its tail
};
// Bytes received into `buffer`, or -1. A datagram longer than the buffer is
// reported with `cut` set, so that the caller can drop it.
long receive_datagram(SocketHandle socket, std::span<std::uint8_t> buffer, Arrival& arrival);

// Waits up to `timeout_ms` until a socket of `sockets` is readable and marks
// each readable one in `readable` (same size). Returns how many are readable,
// 0 on time-out, -1 on failure.
int wait_readable(std::span<const SocketHandle> sockets, std::span<std::uint8_t> readable, int timeout_ms);

// Resolves a host name or dotted address to its first IPv4 address.
// Returns 0, or the resolver's code (the system's error number for EAI_SYSTEM).
int resolve_ipv4(const std::string& host, const std::string& service, bool passive, Ipv4Octets& out);

// The local address the system would send from toward `target` (its routing
// decision); 0, or the system's error number (no route, for one).
int source_address_toward(const Ipv4Endpoint& target, Ipv4Octets& source);

// Descriptors (handles on Windows) this process holds open, for leak checks in tests.
int open_descriptor_count();

}  // namespace kavesh::platform
