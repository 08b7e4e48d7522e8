/*
 * Puts the same functions on Winsock and the IP Helper adapter table. start_socket_library has to
 * succeed before the first socket call, and each success is to be paired with one
 * stop_socket_library. A SocketHandle is the SOCKET value held as an integer, and native turns it
 * back at each call. The socket calls report failure by false or -1, with the reason kept for
 * last_socket_error until another socket call replaces it. receive_datagram learns the interface
 * through WSARecvMsg, looked up on the first receive, and otherwise falls back to recvfrom.
 */
#include "platform/net.h"

// winsock2.h before windows.h, as the system's headers require.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <mswsock.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/ipv4_sockaddr.h"
#include "platform/wide_text_windows.h"

namespace kavesh::platform {
namespace {

std::atomic<int> library_starts{0};
std::atomic<int> library_stops{0};

SOCKET native(SocketHandle socket) { return static_cast<SOCKET>(socket); }

// Takes the level as well, because IP_PKTINFO lives at IPPROTO_IP while the other flags live at
// SOL_SOCKET.
bool set_flag(SocketHandle socket, int level, int option) {
  const DWORD one = 1;
  return ::setsockopt(native(socket), level, option, reinterpret_cast<const char*>(&one), sizeof one) == 0;
}

// WSARecvMsg is reached through a socket; every UDP socket of the IPv4
// provider gives the same entry, so the first datagram's lookup serves the
// process. Null (the lookup failed) falls back to recvfrom, without arrival info.
LPFN_WSARECVMSG look_up_receive_message(SOCKET socket) {
  GUID id = WSAID_WSARECVMSG;
  LPFN_WSARECVMSG call = nullptr;
  DWORD bytes = 0;
  if (::WSAIoctl(socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &call, sizeof call, &bytes, nullptr,
                 nullptr) != 0)
    return nullptr;
  return call;
}

LPFN_WSARECVMSG receive_message_call(SOCKET socket) {
  // A function-local static is initialized once even when threads race here. A null result is kept
  // too, so a failed lookup is not tried again.
  static const LPFN_WSARECVMSG call = look_up_receive_message(socket);
  return call;
}

// Turns a prefix length into mask octets, most significant first. Prefix 20 shifts by 12, giving
// 0xFFFFF000 and so 255, 255, 240, 0. Zero is handled apart because shifting a 32-bit value by 32
// is undefined; lengths above 32 are taken as 32.
Ipv4Octets mask_of_prefix(unsigned prefix) {
  const std::uint32_t bits = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - std::min(prefix, 32u));
  return {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
          static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
}

}  // namespace

int last_socket_error() { return ::WSAGetLastError(); }

bool is_address_in_use(int error) { return error == WSAEADDRINUSE; }

// WSAStartup returns its error directly rather than through WSAGetLastError. Only a success is
// counted, since a failed start must not be matched by a WSACleanup.
int start_socket_library() {
  WSADATA data{};
  if (const int error = ::WSAStartup(MAKEWORD(2, 2), &data); error != 0) return error;
  ++library_starts;
  return 0;
}

void stop_socket_library() {
  ::WSACleanup();
  ++library_stops;
}

SocketLibraryCounts socket_library_counts() { return {library_starts.load(), library_stops.load()}; }

// The no-inherit flag keeps child processes from holding the socket, and with it the port, open
// after this process closes it.
SocketHandle open_udp_socket() {
  const SOCKET socket = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return NO_SOCKET;
  // Windows reports an earlier send's "port unreachable" as a failed receive
  // on the socket; a datagram socket serving many devices ignores that.
  BOOL report = FALSE;
  // WSAIoctl needs somewhere to put a byte count even with no output buffer. Its result is
  // ignored: if the setting is refused, the socket is still returned, with the system's default
  // behaviour.
  DWORD bytes = 0;
  ::WSAIoctl(socket, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &bytes, nullptr, nullptr);
  return static_cast<SocketHandle>(socket);
}

SocketHandle open_stream_socket() {
  const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  return socket == INVALID_SOCKET ? NO_SOCKET : static_cast<SocketHandle>(socket);
}

bool enable_broadcast(SocketHandle socket) { return set_flag(socket, SOL_SOCKET, SO_BROADCAST); }

// Has to be set before bind_socket, because the system consults it at bind.
bool enable_address_reuse(SocketHandle socket) { return set_flag(socket, SOL_SOCKET, SO_REUSEADDR); }

bool bind_socket(SocketHandle socket, const Ipv4Endpoint& local) {
  const sockaddr_in address = to_sockaddr(local);
  return ::bind(native(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

int enlarge_receive_buffer(SocketHandle socket, int bytes) {
  ::setsockopt(native(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
  // The request above is best effort, so the size is read back; 0 is returned if even that fails.
  int granted = 0;
  int length = sizeof granted;
  if (::getsockopt(native(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&granted), &length) != 0) return 0;
  return granted;  // Windows keeps no bookkeeping share of it
}

bool enable_arrival_info(SocketHandle socket) { return set_flag(socket, IPPROTO_IP, IP_PKTINFO); }

bool bound_sockets_receive_broadcasts() { return true; }

void close_socket(SocketHandle socket) {
  if (socket != NO_SOCKET) ::closesocket(native(socket));
}

long send_datagram(SocketHandle socket, std::span<const std::uint8_t> data, const Ipv4Endpoint& to) {
  const sockaddr_in address = to_sockaddr(to);
  // Winsock takes the length as an int. An IPv4 UDP datagram carries at most 65507 bytes, so the
  // cast loses nothing for a payload that can be sent.
  const int sent = ::sendto(native(socket), reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()), 0,
                            reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return sent == SOCKET_ERROR ? -1 : static_cast<long>(sent);
}

// Both receive paths end with the same three results, the sender's address, the byte count and
// `cut`, from which `arrival` is filled once at the end. On failure `arrival` is left as it was.
long receive_datagram(SocketHandle socket, std::span<std::uint8_t> buffer, Arrival& arrival) {
  sockaddr_in address{};
  WSABUF room{static_cast<ULONG>(buffer.size()), reinterpret_cast<char*>(buffer.data())};
  alignas(WSACMSGHDR) std::array<char, WSA_CMSG_SPACE(sizeof(IN_PKTINFO))> control{};
  WSAMSG message{};
  message.name = reinterpret_cast<sockaddr*>(&address);
  message.namelen = sizeof address;
  message.lpBuffers = &room;
  message.dwBufferCount = 1;
  // On return the length here is that of the control data actually written, which bounds the
  // header walk below.
  message.Control = {static_cast<ULONG>(control.size()), control.data()};
  DWORD received = 0;
  bool cut = false;
  const LPFN_WSARECVMSG receive = receive_message_call(native(socket));
  if (receive) {
    if (receive(native(socket), &message, &received, nullptr, nullptr) != 0) {
      // A datagram longer than the buffer fills it and says so.
      if (::WSAGetLastError() != WSAEMSGSIZE) return -1;
      // The failed call leaves no usable count, but the buffer is full: 1500 bytes into a buffer
      // of 1024 are reported as 1024 with `cut` set.
      received = static_cast<DWORD>(buffer.size());
      cut = true;
    }
    // Truncation can also be told by a flag on a call that succeeded, so both signs are checked.
    cut = cut || (message.dwFlags & MSG_TRUNC) != 0;
  } else {
    int length = sizeof address;
    const int n = ::recvfrom(native(socket), room.buf, static_cast<int>(room.len), 0,
                             reinterpret_cast<sockaddr*>(&address), &length);
    if (n == SOCKET_ERROR) {
      if (::WSAGetLastError() != WSAEMSGSIZE) return -1;
      received = static_cast<DWORD>(buffer.size());
      cut = true;
    } else {
      received = static_cast<DWORD>(n);
    }
    // recvfrom writes no control data. A zero length makes WSA_CMSG_FIRSTHDR return null, so the
    // loop is skipped and if_index stays 0.
    message.Control.len = 0;
  }
  arrival = Arrival{from_sockaddr(address), 0, cut};
  for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&message); c; c = WSA_CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
    IN_PKTINFO info{};
    // Copied out rather than read through a cast pointer, so the data's alignment does not matter.
    std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
    arrival.if_index = static_cast<int>(info.ipi_ifindex);
  }
  return static_cast<long>(received);
}

int wait_readable(std::span<const SocketHandle> sockets, std::span<std::uint8_t> readable, int timeout_ms) {
  std::vector<WSAPOLLFD> polls(sockets.size());
  for (std::size_t i = 0; i < sockets.size(); ++i) polls[i] = {native(sockets[i]), POLLRDNORM, 0};
  // WSAPoll refuses an empty set, so with no sockets the wait is a plain sleep of the same length
  // that counts as a time-out. A timeout of -1 becomes INFINITE in the cast.
  const int ready = polls.empty() ? (::Sleep(static_cast<DWORD>(timeout_ms)), 0)
                                  : ::WSAPoll(polls.data(), static_cast<ULONG>(polls.size()), timeout_ms);
  // An error marks a socket readable too, so that the next receive reports it. The bound on both
  // sizes keeps a short `readable` from being overrun.
  for (std::size_t i = 0; i < sockets.size() && i < readable.size(); ++i)
    readable[i] = ready > 0 && (polls[i].revents & (POLLRDNORM | POLLERR)) != 0 ? 1 : 0;
  return ready == SOCKET_ERROR ? -1 : ready;
}

// Any event gives 1, including an error or hang-up, so 1 promises no success for the call that
// follows.
int wait_connection(std::intptr_t socket, bool for_writing, int timeout_ms) {
  WSAPOLLFD poll_of{static_cast<SOCKET>(socket), static_cast<SHORT>(for_writing ? POLLRDNORM | POLLWRNORM : POLLRDNORM), 0};
  const int ready = ::WSAPoll(&poll_of, 1, timeout_ms);
  return ready == SOCKET_ERROR ? -1 : ready > 0 ? 1 : 0;
}

// Gives one entry per IPv4 address, not per adapter. The adapter records, their names and their
// addresses all point into `room`, which therefore has to live until the walk is over.
int list_host_addresses(std::vector<HostAddress>& out) {
  out.clear();
  ULONG size = 16 * 1024;
  std::unique_ptr<std::uint8_t[]> room;
  // Starts as an overflow so that the loop is entered. Each overflow writes the needed size into
  // `size` for the next allocation; the table can grow between calls, hence several tries. A
  // fourth overflow is returned as the error.
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int tries = 0; tries < 4 && result == ERROR_BUFFER_OVERFLOW; ++tries) {
    room = std::make_unique<std::uint8_t[]>(size);
    result = ::GetAdaptersAddresses(AF_INET,
                                    GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(room.get()), &size);
  }
  // The system's way of saying that there are no addresses; the caller gets success with an empty
  // list.
  if (result == ERROR_NO_DATA) return 0;
  if (result != NO_ERROR) return static_cast<int>(result);
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(room.get()); adapter; adapter = adapter->Next) {
    const bool loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
      const sockaddr* a = unicast->Address.lpSockaddr;
      if (!a || a->sa_family != AF_INET) continue;
      HostAddress host;
      host.if_index = static_cast<int>(adapter->IfIndex);
      host.name = utf8_of(adapter->FriendlyName);
      std::memcpy(host.address.data(), &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, 4);
      // Windows gives a prefix length instead of a mask. It has to be converted before the
      // broadcast address: prefix 28 ends in mask octet 240, so a last octet of 20 broadcasts at
      // 20 | 15 = 31.
      host.netmask = mask_of_prefix(unicast->OnLinkPrefixLength);
      // Every Windows adapter but loopback broadcasts to its subnet.
      if (!loopback)
        for (int i = 0; i < 4; ++i) host.broadcast[i] = static_cast<std::uint8_t>(host.address[i] | ~host.netmask[i]);
      host.up = adapter->OperStatus == IfOperStatusUp;
      host.loopback = loopback;
      out.push_back(std::move(host));
    }
  }
  return 0;
}

// Counts handles of every kind, not just sockets, so only the difference between two readings is
// telling. The count stays 0 if the query fails.
int open_descriptor_count() {
  DWORD handles = 0;
  ::GetProcessHandleCount(::GetCurrentProcess(), &handles);
  return static_cast<int>(handles);
}

}  // namespace kavesh::platform
