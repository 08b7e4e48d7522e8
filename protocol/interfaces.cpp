/*
 * Sets up the sockets of one search or exchange and takes them down again. Both open functions
 * start the socket library, take the ports lock, fill the table from the host's usable adapters,
 * bind a primary and a secondary socket for the entries they open, then add the listeners. After
 * success the lock stays held until close_interfaces, which does not stop the socket library. In
 * the table, interfaces[i] and addresses[i] describe the same adapter, and that position is what
 * sending, receiving and device lookup go by.
 */
#include "protocol/interfaces.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "platform/ports_lock.h"
#include "protocol/device_table.h"
#include "kavesh/error_codes.h"
#include "protocol/library_state.h"

namespace kavesh::detail {
namespace {

constexpr platform::Ipv4Octets BROADCAST = {255, 255, 255, 255};
// Stands for "no filter", "no target" and "no netmask" in the tests below, and is the wildcard
// address the listeners bind to.
constexpr platform::Ipv4Octets NO_ADDRESS = {0, 0, 0, 0};

// Hundreds of devices answer a search at once; the smallest room granted is noted.
void enlarge_receive_buffer(InterfaceState& s, platform::SocketHandle socket) {
  const int granted = platform::enlarge_receive_buffer(socket, RECEIVE_BUFFER_BYTES);
  // Zero means nothing noted yet, so the first grant is taken as it comes; grants of 200000 and
  // then 100000 leave 100000.
  if (s.notes.receive_buffer_bytes == 0 || granted < s.notes.receive_buffer_bytes)
    s.notes.receive_buffer_bytes = granted;
}

// Options, then binds, in the order the devices' peers expect; false leaves
// the failing call's error number for last_socket_error().
bool open_pair(InterfaceState& s, LocalInterface& entry, const LocalAddress& local, int mode) {
  // Each handle goes into the entry as soon as it is opened, so that after a later failure
  // close_interfaces finds it there.
  entry.primary_socket = platform::open_udp_socket();
  if (entry.primary_socket == platform::NO_SOCKET) return false;
  entry.secondary_socket = platform::open_udp_socket();
  if (entry.secondary_socket == platform::NO_SOCKET) return false;
  // Mode 0 sends to the broadcast address, which the system refuses on a socket without this
  // option; other modes send to a single target.
  if (mode == 0 && (!platform::enable_broadcast(entry.primary_socket) ||
                    !platform::enable_broadcast(entry.secondary_socket)))
    return false;
  // Address reuse has to be set before the bind to count for it; the listeners bind the same two
  // ports later.
  if (!platform::enable_address_reuse(entry.primary_socket) ||
      !platform::enable_address_reuse(entry.secondary_socket))
    return false;
  enlarge_receive_buffer(s, entry.primary_socket);
  enlarge_receive_buffer(s, entry.secondary_socket);
  platform::Ipv4Endpoint bind_to = local.address;
  bind_to.port = PRIMARY_PORT;
  if (!platform::bind_socket(entry.primary_socket, bind_to)) return false;
  bind_to.port = SECONDARY_PORT;
  return platform::bind_socket(entry.secondary_socket, bind_to);
}

// A wildcard socket does not show by itself which adapter a datagram came in through, so arrival
// information is switched on; receiving_position needs it.
platform::SocketHandle open_listener(InterfaceState& s, std::uint16_t port) {
  const platform::SocketHandle socket = platform::open_udp_socket();
  if (socket == platform::NO_SOCKET) return socket;
  if (!platform::enable_address_reuse(socket) || !platform::enable_arrival_info(socket) ||
      !platform::bind_socket(socket, {NO_ADDRESS, port})) {
    // The error number is read before the socket is closed, since the close could replace it.
    s.notes.broadcast_listener_error = platform::last_socket_error();
    platform::close_socket(socket);
    return platform::NO_SOCKET;
  }
  enlarge_receive_buffer(s, socket);
  return socket;
}

// Broadcast answers reach the interfaces' own sockets where the system
// delivers them there; elsewhere two listeners on the wildcard address take
// them. Best effort: without the listeners (another program holds a port on
// the wildcard address without sharing it) every answer sent to an
// interface's own address still comes in; the faces say what is lost.
void open_listeners(InterfaceState& s) {
  // Cleared for each opening. If both listeners fail, the second one's error is the one kept.
  s.notes.broadcast_listener_error = 0;
  if (platform::bound_sockets_receive_broadcasts()) return;
  s.table.listeners.primary = open_listener(s, PRIMARY_PORT);
  s.table.listeners.secondary = open_listener(s, SECONDARY_PORT);
}

// A directed request leaves only through the interface that the system routes
// the target through: a socket bound to loopback may not send to another
// address, and a request sent from another adapter would not be answered.
// When the route's interface is not in the table (filtered out, or no route),
// the table stays as it is and each send is tried.
void keep_route_toward(InterfaceTable& table, const platform::Ipv4Octets& target, int port) {
  if (target == NO_ADDRESS) return;
  platform::Ipv4Octets source{};
  const std::uint16_t to_port = port != 0 ? static_cast<std::uint16_t>(port) : PRIMARY_PORT;
  if (platform::source_address_toward({target, to_port}, source) != 0) return;
  for (int i = 0; i < table.count; ++i) {
    if (table.addresses[i].address.address != source) continue;
    // Both arrays are swapped alike to keep the pairs together. With the route's adapter at
    // position 2 of 3, it moves to 0 and the count of 1 hides the others from the loops that open,
    // receive and close.
    std::swap(table.interfaces[0], table.interfaces[i]);
    std::swap(table.addresses[0], table.addresses[i]);
    table.count = 1;
    return;
  }
}

// Port 0 leaves each socket its own default destination port; any other port is used for both. In
// mode 0 the target is ignored.
void set_destinations(LocalInterface& entry, int mode, const platform::Ipv4Octets& target, int port) {
  const platform::Ipv4Octets to = mode == 0 ? BROADCAST : target;
  entry.primary_destination = {to, port != 0 ? static_cast<std::uint16_t>(port) : PRIMARY_PORT};
  entry.secondary_destination = {to, port != 0 ? static_cast<std::uint16_t>(port) : SECONDARY_PORT};
}

// Held from the opening of a search's or exchange's sockets to their closing.
bool take_ports(InterfaceState& s, int& err_out) {
  const int error = s.ports_lock.acquire(s.ports_wait_ms, s.on_ports_wait);
  if (error == 0) return true;
  // Only the timeout gets a code of the library's own; other errors pass through as the platform's
  // numbers.
  err_out = error == ETIMEDOUT ? ERR_PORTS_BUSY : error;
  return false;
}

// Undoes a preparation that went no further.
void give_up_table(InterfaceState& s) {
  // For failures before any socket was opened; afterwards close_interfaces releases the lock
  // instead.
  s.ports_lock.release();
  platform::stop_socket_library();
}

// Start the library, take the ports and fill the table; on failure
// everything is undone.
bool prepare_table(InterfaceState& s, int& err_out, const platform::Ipv4Octets& filter_address) {
  if (const int error = platform::start_socket_library(); error != 0) {
    err_out = error;
    return false;
  }
  // The lock was not obtained here, so only the library start has to be undone.
  if (!take_ports(s, err_out)) {
    platform::stop_socket_library();
    return false;
  }
  const int enumerated = enumerate_interfaces(s.table, filter_address);
  if (enumerated != 0) {
    // -1 tells that memory ran out and is not an error number, so err_out keeps what the caller
    // had in it.
    if (enumerated != -1) err_out = enumerated;
    give_up_table(s);
    return false;
  }
  if (s.table.count == 0) {
    err_out = ERR_NO_INTERFACE;
    give_up_table(s);
    return false;
  }
  return true;
}

// A failure at one position also closes the pairs opened at earlier positions, so the caller has
// nothing left to undo.
bool open_entry(InterfaceState& s, int& err_out, int position, int mode, const platform::Ipv4Octets& target, int port) {
  LocalInterface& entry = s.table.interfaces[position];
  if (!open_pair(s, entry, s.table.addresses[position], mode)) {
    // Must come before the closing calls, which could overwrite the failing call's error number.
    err_out = platform::last_socket_error();
    close_interfaces(s);
    platform::stop_socket_library();
    return false;
  }
  set_destinations(entry, mode, target, port);
  err_out = 0;
  return true;
}

}  // namespace

void reset_interfaces(InterfaceTable& table) {
  table.count = 0;
  for (LocalInterface& entry : table.interfaces) {
    entry = LocalInterface{};
    // Zero can be a valid socket handle, so an unopened entry is marked with NO_SOCKET explicitly.
    entry.primary_socket = entry.secondary_socket = platform::NO_SOCKET;
  }
  for (LocalAddress& address : table.addresses) address = LocalAddress{};
}

// Keeps one entry per adapter index, the first to come. Adapters beyond MAX_INTERFACES are left
// out without an error.
void add_interface(InterfaceTable& table, int if_index, const char* text, const platform::Ipv4Endpoint& address,
                   const platform::Ipv4Octets& netmask) {
  for (int i = 0; i < table.count; ++i)
    if (table.interfaces[i].if_index == if_index) return;
  if (table.count >= MAX_INTERFACES) return;
  LocalAddress& local = table.addresses[table.count];
  local = {2, 2, 16, address};
  LocalInterface& entry = table.interfaces[table.count];
  entry.if_index = if_index;
  entry.address = address.address;
  entry.netmask = netmask;
  entry.address_text = {};
  // The array was just zeroed and its last byte is never written, so the text stays terminated
  // even when cut short.
  std::strncpy(entry.address_text.data(), text, ADDRESS_TEXT_SIZE - 1);
  ++table.count;
}

// Returns 0, an error number, or -1 when memory runs out. Finding no adapter is a success with a
// count of 0, which prepare_table turns into ERR_NO_INTERFACE.
int enumerate_interfaces(InterfaceTable& table, const platform::Ipv4Octets& filter_address) {
  reset_interfaces(table);
  std::vector<platform::HostAddress> rows;
  try {
    if (const int error = list_usable_adapters(rows, filter_address); error != 0) return error;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  for (const platform::HostAddress& row : rows) {
    const std::string text = platform::dotted(row.address);
    platform::Ipv4Octets resolved{};
    if (const int error = platform::resolve_ipv4(text, "", false, resolved); error != 0) return error;
    // The port stays 0 in the table; open_pair fills in the real ports on a copy.
    add_interface(table, row.if_index, text.c_str(), {resolved, 0}, row.netmask);
  }
  return 0;
}

// Gives the device's own address when it lies in the adapter's subnet, else broadcast. With a mask
// octet of 240 and a local octet of 20, a device octet of 30 matches (both give 16), while 40
// gives 32 and does not.
platform::Ipv4Octets device_destination(const LocalInterface& local, const platform::Ipv4Octets& device_address) {
  // A zero netmask would make every device match, as both sides would mask to 0.
  bool same_subnet = local.netmask != NO_ADDRESS && device_address != NO_ADDRESS;
  for (std::size_t i = 0; i < device_address.size(); ++i)
    same_subnet = same_subnet && (device_address[i] & local.netmask[i]) == (local.address[i] & local.netmask[i]);
  return same_subnet ? device_address : BROADCAST;
}

// The order is a contract with receiving_position: primary and secondary of each position in turn,
// then the listeners that are open.
std::vector<platform::SocketHandle> receiving_sockets(const InterfaceTable& table) {
  std::vector<platform::SocketHandle> sockets;
  for (int i = 0; i < table.count; ++i) {
    sockets.push_back(table.interfaces[i].primary_socket);
    sockets.push_back(table.interfaces[i].secondary_socket);
  }
  for (const platform::SocketHandle listener : {table.listeners.primary, table.listeners.secondary})
    if (listener != platform::NO_SOCKET) sockets.push_back(listener);
  return sockets;
}

// With 3 interfaces, socket index 5 belongs to position 2, while index 6 is a listener and is
// placed by the adapter the datagram arrived on. The result is -1 when that adapter is not in the
// table.
int receiving_position(const InterfaceTable& table, std::size_t socket_index, const platform::Arrival& arrival) {
  const std::size_t pair_sockets = static_cast<std::size_t>(table.count) * 2;
  return socket_index < pair_sockets ? static_cast<int>(socket_index / 2) : interface_position(table, arrival.if_index);
}

int interface_position(const InterfaceTable& table, int if_index) {
  for (int i = 0; i < table.count; ++i)
    if (table.interfaces[i].if_index == if_index) return i;
  return -1;
}

int open_all_interfaces(InterfaceState& s, int& err_out, int mode, const platform::Ipv4Octets& target_address, int port,
                        const platform::Ipv4Octets& filter_address) {
  if (!prepare_table(s, err_out, filter_address)) return -1;
  // Has to run before the loop, which opens sockets only for the entries still counted.
  if (mode == 1) keep_route_toward(s.table, target_address, port);
  for (int i = 0; i < s.table.count; ++i)
    if (!open_entry(s, err_out, i, mode, target_address, port)) return -1;
  open_listeners(s);
  return 1;
}

// Matches by the address text saved with the device, so a device found through an address the host
// no longer has gives -1.
int interface_position_of(const InterfaceTable& table, const DeviceEntry& device_entry) {
  for (int i = 0; i < table.count; ++i)
    if (table.addresses[i].family == 2 && std::strncmp(table.interfaces[i].address_text.data(),
                                                       device_entry.local_interface.data(), ADDRESS_TEXT_SIZE) == 0)
      return i;
  return -1;
}

// Opens only the adapter the device was found through. The count is not reduced, so index_out is a
// position in the full table; it is written on success only.
int open_device_interface(InterfaceState& s, int& err_out, int mode, const platform::Ipv4Octets& target_address,
                          int port, const DeviceEntry& device_entry, int& index_out,
                          const platform::Ipv4Octets& filter_address) {
  if (!prepare_table(s, err_out, filter_address)) return -1;
  const int position = interface_position_of(s.table, device_entry);
  if (position < 0) {
    err_out = ERR_NO_INTERFACE;
    give_up_table(s);
    return -1;
  }
  if (!open_entry(s, err_out, position, mode, target_address, port)) return -1;
  open_listeners(s);
  index_out = position;
  return 1;
}

void close_interfaces(InterfaceState& s) {
  for (int i = 0; i < s.table.count; ++i) {
    LocalInterface& entry = s.table.interfaces[i];
    platform::close_socket(entry.primary_socket);
    platform::close_socket(entry.secondary_socket);
    entry.primary_socket = entry.secondary_socket = platform::NO_SOCKET;
  }
  platform::close_socket(s.table.listeners.primary);
  platform::close_socket(s.table.listeners.secondary);
  s.table.listeners = {};
  // Released last, once this table's sockets no longer hold the ports.
  s.ports_lock.release();
}

// The form in which POSIX select takes its first argument.
platform::SocketHandle highest_socket_plus_one(const InterfaceTable& table) {
  platform::SocketHandle highest = std::max(table.listeners.primary, table.listeners.secondary);
  for (int i = 0; i < table.count; ++i)
    highest = std::max({highest, table.interfaces[i].primary_socket, table.interfaces[i].secondary_socket});
  return highest + 1;
}

}  // namespace kavesh::detail

namespace kavesh {

// Lists at most one address per adapter: the first usable one in the system's order.
int list_usable_adapters(std::vector<platform::HostAddress>& out, const platform::Ipv4Octets& only) {
  out.clear();
  std::vector<platform::HostAddress> rows;
  if (const int error = platform::list_host_addresses(rows); error != 0) return error;
  for (platform::HostAddress& row : rows) {
    // An adapter that is down can neither send nor receive; the system lists
    // its addresses all the same.
    if (row.address == detail::NO_ADDRESS || !row.up) continue;
    // The filter comes before the one-per-adapter test, so an adapter's second address can still
    // be chosen: with addresses A and B and a filter of B, A is skipped and B is listed.
    if (only != detail::NO_ADDRESS && only != row.address) continue;
    const bool listed = std::any_of(out.begin(), out.end(),
                                    [&](const platform::HostAddress& a) { return a.if_index == row.if_index; });
    if (!listed) out.push_back(std::move(row));
  }
  return 0;
}

}  // namespace kavesh
