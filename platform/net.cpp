// The socket calls that read alike on every system.
#include "platform/net.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <cerrno>
#include <cstring>

#include "platform/ipv4_sockaddr.h"

namespace kavesh::platform {

int resolve_ipv4(const std::string& host, const std::string& service, bool passive, Ipv4Octets& out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  addrinfo* results = nullptr;
  const int code = ::getaddrinfo(host.c_str(), service.empty() ? nullptr : service.c_str(), &hints, &results);
#ifdef EAI_SYSTEM
  // The resolver says a failure of the system's by its error number.
  if (code == EAI_SYSTEM) return errno != 0 ? errno : EIO;
#endif
  if (code != 0) return code;  // on Windows a WSA code, worded by the system
  const auto* address = reinterpret_cast<const sockaddr_in*>(results->ai_addr);
  std::memcpy(out.data(), &address->sin_addr, 4);
  ::freeaddrinfo(results);
  return 0;
}

int source_address_toward(const Ipv4Endpoint& target, Ipv4Octets& source) {
  // Connecting a datagram socket sends nothing; it only asks for the route.
  const SocketHandle probe = open_udp_socket();
  if (probe == NO_SOCKET) return last_socket_error();
  const sockaddr_in to = to_sockaddr(target);
  sockaddr_in local{};
  socklen_t length = sizeof local;
  int error = 0;
  if (::connect(probe, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 ||
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length) != 0)
    error = last_socket_error();
  else
    std::memcpy(source.data(), &local.sin_addr, 4);
  close_socket(probe);
  return error;
}

}  // namespace kavesh::platform
