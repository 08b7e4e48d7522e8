// Dotted IPv4 text, apart from the sockets so that a stand-in for the
// sockets (the fuzzers' scripted network) keeps the real text forms.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <cstring>

#include "platform/net.h"

namespace kavesh::platform {

std::string dotted(const Ipv4Octets& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

bool parse_dotted(const std::string& text, Ipv4Octets& out) {
  in_addr address{};
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  std::memcpy(out.data(), &address, 4);
  return true;
}

}  // namespace kavesh::platform
