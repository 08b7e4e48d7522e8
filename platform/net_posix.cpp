/*
 * Puts the socket, wait and address-table functions on Linux system calls, with to_sockaddr and
 * from_sockaddr converting endpoints at the edge. The socket calls report failure by false or -1
 * and leave the reason in errno, so last_socket_error has to be read before another system call
 * overwrites it. A receiver opens a socket, sets its options, binds it, waits in wait_readable and
 * then reads with receive_datagram, which can name the interface only after enable_arrival_info.
 * The only state shared between calls is a pair of atomic counters.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/ipv4_sockaddr.h"

namespace kavesh::platform {
namespace {

std::atomic<int> library_starts{0};
std::atomic<int> library_stops{0};

// Serves SOL_SOCKET options only; IP_PKTINFO belongs to another level and is set by its own call.
bool set_flag(SocketHandle socket, int option) {
  const int one = 1;
  return ::setsockopt(socket, SOL_SOCKET, option, &one, sizeof one) == 0;
}

}  // namespace

int last_socket_error() { return errno; }

bool is_address_in_use(int error) { return error == EADDRINUSE; }

// POSIX sockets need no start-up, so this only counts and cannot fail.
int start_socket_library() {
  ++library_starts;
  return 0;
}

void stop_socket_library() { ++library_stops; }

// The two counters are read one after the other, so a start or stop on another thread may fall
// between them.
SocketLibraryCounts socket_library_counts() { return {library_starts.load(), library_stops.load()}; }

// SOCK_CLOEXEC keeps a program started by exec from inheriting the socket and holding its port. A
// failed call gives -1, which is NO_SOCKET.
SocketHandle open_udp_socket() { return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

SocketHandle open_stream_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

bool enable_broadcast(SocketHandle socket) { return set_flag(socket, SO_BROADCAST); }

// Takes effect at bind, so it has to be set before bind_socket.
bool enable_address_reuse(SocketHandle socket) { return set_flag(socket, SO_REUSEADDR); }

bool bind_socket(SocketHandle socket, const Ipv4Endpoint& local) {
  const sockaddr_in address = to_sockaddr(local);
  return ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

int enlarge_receive_buffer(SocketHandle socket, int bytes) {
  // Beyond net.core.rmem_max only with CAP_NET_ADMIN; else up to that limit.
  if (::setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  // Neither request above is checked; the size is read back because the kernel may have capped it.
  // A request of 100000 within the limit reads back as 200000 and returns 100000.
  int granted = 0;
  socklen_t length = sizeof granted;
  if (::getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0) return 0;
  return granted / 2;  // the kernel doubles the request for its own bookkeeping
}

bool enable_arrival_info(SocketHandle socket) {
  const int one = 1;
  return ::setsockopt(socket, IPPROTO_IP, IP_PKTINFO, &one, sizeof one) == 0;
}

bool bound_sockets_receive_broadcasts() { return false; }

void close_socket(SocketHandle socket) {
  if (socket != NO_SOCKET) ::close(socket);
}

long send_datagram(SocketHandle socket, std::span<const std::uint8_t> data, const Ipv4Endpoint& to) {
  const sockaddr_in address = to_sockaddr(to);
  ssize_t sent;
  do {
    sent = ::sendto(socket, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                    sizeof address);
  } while (sent < 0 && errno == EINTR);
  return static_cast<long>(sent);
}

// Uses recvmsg because the interface index comes as a control message, which recvfrom cannot
// deliver. `arrival` is written only on success, and a result of 0 is an empty datagram, not an
// end of stream.
long receive_datagram(SocketHandle socket, std::span<std::uint8_t> buffer, Arrival& arrival) {
  sockaddr_in address{};
  iovec room{buffer.data(), buffer.size()};
  // Aligned because the CMSG macros read headers in place; sized for a single in_pktinfo.
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
  msghdr message{};
  message.msg_name = &address;
  message.msg_namelen = sizeof address;
  message.msg_iov = &room;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  ssize_t received;
  do {
    received = ::recvmsg(socket, &message, 0);
  } while (received < 0 && errno == EINTR);
  if (received < 0) return -1;
  // With no flags passed, a long datagram counts only what fitted: 1500 bytes into a buffer of
  // 1024 return 1024 with `cut` set.
  arrival = Arrival{from_sockaddr(address), 0, (message.msg_flags & MSG_TRUNC) != 0};
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
    in_pktinfo info{};
    // Copied out because the control data need not be aligned for in_pktinfo.
    std::memcpy(&info, CMSG_DATA(c), sizeof info);
    arrival.if_index = info.ipi_ifindex;
  }
  return static_cast<long>(received);
}

int wait_readable(std::span<const SocketHandle> sockets, std::span<std::uint8_t> readable, int timeout_ms) {
  std::vector<pollfd> polls(sockets.size());
  for (std::size_t i = 0; i < sockets.size(); ++i) polls[i] = {sockets[i], POLLIN, 0};
  int ready;
  do {
    ready = ::poll(polls.data(), polls.size(), timeout_ms);
  } while (ready < 0 && errno == EINTR);
  // POLLERR also marks a socket, so that the caller's next receive collects the pending error. On
  // time-out or failure the marks are cleared.
  for (std::size_t i = 0; i < sockets.size() && i < readable.size(); ++i)
    readable[i] = ready > 0 && (polls[i].revents & (POLLIN | POLLERR)) != 0 ? 1 : 0;
  return ready;
}

// Returns 1 on any reported event, an error or hang-up too, so the caller still has to check the
// call that follows. With `for_writing`, incoming data ends the wait as well.
int wait_connection(std::intptr_t socket, bool for_writing, int timeout_ms) {
  pollfd poll_of{static_cast<int>(socket), static_cast<short>(for_writing ? POLLIN | POLLOUT : POLLIN), 0};
  int ready;
  do {
    ready = ::poll(&poll_of, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  return ready < 0 ? -1 : ready > 0 ? 1 : 0;
}

// Gives one entry per IPv4 address, so an adapter with two addresses appears twice under one
// index. On failure `out` is left empty.
int list_host_addresses(std::vector<HostAddress>& out) {
  out.clear();
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return errno;
  auto octets_of = [](const sockaddr* a, Ipv4Octets& to) {
    if (a && a->sa_family == AF_INET) std::memcpy(to.data(), &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, 4);
  };
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // Interfaces without an address are listed with a null ifa_addr.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    HostAddress host;
    host.if_index = static_cast<int>(::if_nametoindex(entry->ifa_name));
    host.name = entry->ifa_name;
    octets_of(entry->ifa_addr, host.address);
    // Must precede the broadcast address, which sets the host bits the mask leaves free: octet 20
    // under mask octet 240 gives 20 | 15 = 31.
    octets_of(entry->ifa_netmask, host.netmask);
    // The subnet's broadcast address; the system reports the address itself
    // for an adapter whose broadcast address was never configured.
    if (entry->ifa_flags & IFF_BROADCAST)
      for (int i = 0; i < 4; ++i) host.broadcast[i] = static_cast<std::uint8_t>(host.address[i] | ~host.netmask[i]);
    host.up = (entry->ifa_flags & IFF_UP) != 0;
    host.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    out.push_back(std::move(host));
  }
  ::freeifaddrs(list);
  return 0;
}

// Counts the entries of /proc/self/fd except "." and ".."; returns 0 if the directory cannot be
// opened.
int open_descriptor_count() {
  int count = 0;
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(fds))
      if (entry->d_name[0] != '.') ++count;
    ::closedir(fds);
    --count;  // the directory's own descriptor
  }
  return count;
}

}  // namespace kavesh::platform
