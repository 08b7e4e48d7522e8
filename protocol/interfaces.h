#pragma once
// The local IPv4 interfaces and their socket pairs: a primary socket on local
// port 50005 and a secondary one on 50007 for every interface a search uses,
// or for the one interface a device was found through.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/net.h"
#include "platform/ports_lock.h"
#include "kavesh/device_summary.h"
#include "kavesh/library_settings.h"

namespace kavesh::detail {

struct DeviceEntry;

inline constexpr int MAX_INTERFACES = 64;
inline constexpr std::size_t ADDRESS_TEXT_SIZE = 46;

struct LocalInterface {
  platform::SocketHandle primary_socket;
  platform::SocketHandle secondary_socket;
  platform::Ipv4Endpoint primary_destination;
  platform::Ipv4Endpoint secondary_destination;
  std::int32_t if_index;
  std::array<char, ADDRESS_TEXT_SIZE> address_text;  // dotted, NUL-terminated
  platform::Ipv4Octets address;
  platform::Ipv4Octets netmask;
};

struct LocalAddress {
  std::int32_t family;       // 2, IPv4
  std::int32_t socket_type;  // 2, datagram
  std::int32_t length;
  platform::Ipv4Endpoint address;  // its port is set before each bind
};

// Sockets bound to the wildcard address on the two local ports. A socket
// bound to an interface's own address hears only datagrams sent to that
// address; answers that devices send by broadcast (a device on a foreign
// subnet has no other way back) reach only these, which tell the interface
// each datagram came in on.
struct BroadcastListeners {
  platform::SocketHandle primary = platform::NO_SOCKET;
  platform::SocketHandle secondary = platform::NO_SOCKET;
};

struct InterfaceTable {
  std::array<LocalInterface, MAX_INTERFACES> interfaces;
  std::array<LocalAddress, MAX_INTERFACES> addresses;
  std::int32_t count;
  BroadcastListeners listeners;
};

// A library's interfaces: the table with its sockets, what their set-up
// noted, and the lock on the devices' ports that a search or exchange holds
// from the opening of its sockets to their closing. A search or exchange
// waits up to `ports_wait_ms` for another process on the ports, and runs
// `on_ports_wait` once when it has to wait.
struct InterfaceState {
  InterfaceTable table{};
  SocketSetupNotes notes;
  platform::PortsLock ports_lock;
  int ports_wait_ms = PORTS_WAIT_MS;
  std::function<void()> on_ports_wait;
};

// The table position of the interface with this system index, or -1.
int interface_position(const InterfaceTable& table, int if_index);
// The table position of the interface through which the device was found
// (its entry's local interface), or -1.
int interface_position_of(const InterfaceTable& table, const DeviceEntry& device_entry);

// Every socket a search or batch reads: each interface's pair in table
// order, then the broadcast listeners that are open.
std::vector<platform::SocketHandle> receiving_sockets(const InterfaceTable& table);
// The table position of the interface a datagram read from the socket at
// `socket_index` of receiving_sockets() belongs to: the pair's, or for a
// listener the interface it came in on; -1 when that one is not in use.
int receiving_position(const InterfaceTable& table, std::size_t socket_index, const platform::Arrival& arrival);

void reset_interfaces(InterfaceTable& table);
// Fills the table from the host's addresses (all, or only `filter_address`
// when it is not zero). 0, -1 (no memory), or the failing call's code.
int enumerate_interfaces(InterfaceTable& table, const platform::Ipv4Octets& filter_address);
// Adds an entry unless its interface index is already listed (the first
// address of an interface is the one used) or the table is full (the first 64
// interfaces in the system's order are used).
void add_interface(InterfaceTable& table, int if_index, const char* text, const platform::Ipv4Endpoint& address,
                   const platform::Ipv4Octets& netmask);

// Where a request to a device found through `local` goes: to the device's
// own address when it lies on the adapter's subnet, so that the rest of the
// segment does not hear what the request carries; by broadcast otherwise
// (a device on a foreign subnet has no other way to hear it).
platform::Ipv4Octets device_destination(const LocalInterface& local, const platform::Ipv4Octets& device_address);

// mode 0 broadcasts, mode 1 sends to `target_address`; port 0 = default ports.
// In mode 1 only the interface that the system routes the target through is
// opened, when it is one of the table's. Both start the socket library; the
// caller stops it after a result of 1.
int open_all_interfaces(InterfaceState& state, int& err_out, int mode, const platform::Ipv4Octets& target_address,
                        int port, const platform::Ipv4Octets& filter_address);
int open_device_interface(InterfaceState& state, int& err_out, int mode, const platform::Ipv4Octets& target_address,
                          int port, const DeviceEntry& device_entry, int& index_out,
                          const platform::Ipv4Octets& filter_address);
// Closes every socket and lets the ports go to another process.
void close_interfaces(InterfaceState& state);
platform::SocketHandle highest_socket_plus_one(const InterfaceTable& table);

}  // namespace kavesh::detail
