/*
 * Stands in for the platform's sockets and clock, with a list of datagrams as the network and a
 * counter as the time. The functions share one process-wide state that holds the script, a cursor
 * into it and the clock. wait_readable moves the cursor to the next datagram that a watched socket
 * can take and marks that socket; receive_datagram then hands the datagram over, logs it and steps
 * the cursor.
 */
#include "tests/fuzz/scripted_network.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "kavesh/clock.h"

namespace kavesh::fuzz {
namespace {

struct State {
  std::vector<ScriptedDatagram> script;
  std::size_t next = 0;
  std::vector<ScriptedDatagram> delivered;
  // Filled by bind_socket and emptied by close_socket; set_script leaves it alone, so a socket
  // open across two scripts keeps its role.
  std::map<int, platform::Ipv4Endpoint> bound;
  int next_handle = 100;
  std::uint32_t clock = 0;
};

State& state() {
  static State instance;
  return instance;
}

bool is_listener(int socket) {
  const auto at = state().bound.find(socket);
  return at != state().bound.end() && at->second.address == platform::Ipv4Octets{};
}

// The socket of `sockets` that the next datagram reaches, or none.
std::ptrdiff_t receiving(std::span<const platform::SocketHandle> sockets, const ScriptedDatagram& d) {
  for (std::size_t i = 0; i < sockets.size(); ++i)
    if (is_listener(sockets[i]) == d.to_listener) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

}  // namespace

void set_script(std::vector<ScriptedDatagram> datagrams) {
  State& s = state();
  s.script = std::move(datagrams);
  s.next = 0;
  s.delivered.clear();
  // tick_ms reads this too, so time steps back to 0 with each script and a tick kept from an
  // earlier one may lie ahead of now.
  s.clock = 0;
}

const std::vector<ScriptedDatagram>& delivered() { return state().delivered; }
std::uint32_t script_clock_ms() { return state().clock; }

}  // namespace kavesh::fuzz

namespace kavesh::platform {

using fuzz::state;

int last_socket_error() { return 5; }
int start_socket_library() { return 0; }
void stop_socket_library() {}
SocketLibraryCounts socket_library_counts() { return {0, 0}; }
SocketHandle open_udp_socket() { return state().next_handle++; }
bool enable_broadcast(SocketHandle) { return true; }
bool enable_address_reuse(SocketHandle) { return true; }
bool bind_socket(SocketHandle socket, const Ipv4Endpoint& local) {
  state().bound[socket] = local;
  return true;
}
int enlarge_receive_buffer(SocketHandle, int bytes) { return bytes; }
bool enable_arrival_info(SocketHandle) { return true; }
// The listeners on the wildcard address take broadcast answers, as on Linux.
bool bound_sockets_receive_broadcasts() { return false; }
void close_socket(SocketHandle socket) { state().bound.erase(socket); }

long send_datagram(SocketHandle, std::span<const std::uint8_t> data, const Ipv4Endpoint&) {
  return static_cast<long>(data.size());
}

long receive_datagram(SocketHandle socket, std::span<std::uint8_t> buffer, Arrival& arrival) {
  fuzz::State& s = state();
  // The socket is not compared with the datagram's to_listener, so the caller must pass the one
  // wait_readable just marked.
  if (s.next >= s.script.size()) return -1;
  const fuzz::ScriptedDatagram& d = s.script[s.next++];
  // The log keeps the whole datagram even when the caller gets less: 10 bytes into a 4-byte buffer
  // copies 4, returns 4 and sets the last field of the arrival to true.
  s.delivered.push_back(d);
  const std::size_t n = std::min(buffer.size(), d.bytes.size());
  std::copy_n(d.bytes.begin(), n, buffer.begin());
  arrival = {d.from, fuzz::is_listener(socket) ? fuzz::LOCAL_IF_INDEX : 0, d.bytes.size() > buffer.size()};
  return static_cast<long>(n);
}

int wait_readable(std::span<const SocketHandle> sockets, std::span<std::uint8_t> readable, int timeout_ms) {
  fuzz::State& s = state();
  std::fill(readable.begin(), readable.end(), 0);
  // A datagram for a socket nobody watches is lost, as on a real network.
  while (s.next < s.script.size()) {
    const std::ptrdiff_t at = fuzz::receiving(sockets, s.script[s.next]);
    if (at >= 0) {
      readable[static_cast<std::size_t>(at)] = 1;
      // An arrival costs a millisecond, so a deadline measured with tick_ms comes nearer even
      // while datagrams keep coming.
      s.clock += 1;
      return 1;
    }
    ++s.next;
  }
  // A negative timeout counts as 0; cast without the clamp, -1 would become 4294967295 and set the
  // clock back by one.
  s.clock += static_cast<std::uint32_t>(std::max(timeout_ms, 0));
  return 0;
}

int resolve_ipv4(const std::string& host, const std::string&, bool, Ipv4Octets& out) {
  return parse_dotted(host, out) ? 0 : -2;
}

int list_host_addresses(std::vector<HostAddress>& out) {
  HostAddress eth0;
  eth0.if_index = fuzz::LOCAL_IF_INDEX;
  eth0.address = fuzz::LOCAL_ADDRESS;
  eth0.name = "eth0";
  eth0.netmask = {255, 255, 255, 0};
  eth0.broadcast = {10, 0, 0, 255};
  eth0.up = true;
  out = {eth0};
  return 0;
}

int source_address_toward(const Ipv4Endpoint&, Ipv4Octets& source) {
  source = fuzz::LOCAL_ADDRESS;
  return 0;
}

int open_descriptor_count() { return 0; }

std::uint32_t tick_ms() { return state().clock; }
void sleep_ms(unsigned milliseconds) { state().clock += milliseconds; }
std::int64_t unix_seconds() { return 1'800'000'000; }

}  // namespace kavesh::platform
