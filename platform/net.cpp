#include "platform/net.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace kavesh::platform {
namespace {

std::atomic<int> library_starts{0};
std::atomic<int> library_stops{0};

sockaddr_in to_sockaddr(const Ipv4Endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  std::memcpy(&address.sin_addr, endpoint.address.data(), 4);
  return address;
}

Ipv4Endpoint from_sockaddr(const sockaddr_in& address) {
  Ipv4Endpoint endpoint;
  std::memcpy(endpoint.address.data(), &address.sin_addr, 4);
  endpoint.port = ntohs(address.sin_port);
  return endpoint;
}

bool set_flag(SocketHandle socket, int option) {
  const int one = 1;
  return ::setsockopt(socket, SOL_SOCKET, option, &one, sizeof one) == 0;
}

}  // namespace

int last_socket_error() { return errno; }

int start_socket_library() {
  ++library_starts;
  return 0;
}

void stop_socket_library() { ++library_stops; }

SocketLibraryCounts socket_library_counts() { return {library_starts.load(), library_stops.load()}; }

SocketHandle open_udp_socket() { return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

bool enable_broadcast(SocketHandle socket) { return set_flag(socket, SO_BROADCAST); }

bool enable_address_reuse(SocketHandle socket) { return set_flag(socket, SO_REUSEADDR); }

bool bind_socket(SocketHandle socket, const Ipv4Endpoint& local) {
  const sockaddr_in address = to_sockaddr(local);
  return ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

void enlarge_receive_buffer(SocketHandle socket, int bytes) {
  if (::setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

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

long receive_datagram(SocketHandle socket, std::span<std::uint8_t> buffer, Ipv4Endpoint& from) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ssize_t received;
  do {
    received = ::recvfrom(socket, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&address), &length);
  } while (received < 0 && errno == EINTR);
  if (received >= 0) from = from_sockaddr(address);
  return static_cast<long>(received);
}

int wait_readable(std::span<const SocketHandle> sockets, std::span<std::uint8_t> readable, int timeout_ms) {
  std::vector<pollfd> polls(sockets.size());
  for (std::size_t i = 0; i < sockets.size(); ++i) polls[i] = {sockets[i], POLLIN, 0};
  int ready;
  do {
    ready = ::poll(polls.data(), polls.size(), timeout_ms);
  } while (ready < 0 && errno == EINTR);
  for (std::size_t i = 0; i < sockets.size() && i < readable.size(); ++i)
    readable[i] = ready > 0 && (polls[i].revents & (POLLIN | POLLERR)) != 0 ? 1 : 0;
  return ready;
}

int resolve_ipv4(const std::string& host, const std::string& service, bool passive, Ipv4Octets& out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  addrinfo* results = nullptr;
  const int code = ::getaddrinfo(host.c_str(), service.empty() ? nullptr : service.c_str(), &hints, &results);
  if (code == EAI_SYSTEM) return errno != 0 ? errno : EIO;
  if (code != 0) return code;
  const auto* address = reinterpret_cast<const sockaddr_in*>(results->ai_addr);
  std::memcpy(out.data(), &address->sin_addr, 4);
  ::freeaddrinfo(results);
  return 0;
}

int list_host_addresses(std::vector<HostAddress>& out) {
  out.clear();
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return errno;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    HostAddress host{};
    host.if_index = static_cast<int>(::if_nametoindex(entry->ifa_name));
    std::memcpy(host.address.data(), &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, 4);
    out.push_back(host);
  }
  ::freeifaddrs(list);
  return 0;
}

std::string dotted(const Ipv4Octets& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

bool parse_dotted(const std::string& text, Ipv4Octets& out) {
  in_addr address{};
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  std::memcpy(out.data(), &address, 4);
  return true;
}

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
