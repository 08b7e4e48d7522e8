#include "protocol/interfaces.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "protocol/device_table.h"
#include "protocol/error_codes.h"

namespace kavesh {
namespace {

InterfaceTable table;

constexpr platform::Ipv4Octets BROADCAST = {255, 255, 255, 255};
constexpr platform::Ipv4Octets NO_ADDRESS = {0, 0, 0, 0};
constexpr int RECEIVE_BUFFER_BYTES = 4 << 20;

// Options, then binds, in the order the devices' peers expect; false leaves
// the failing call's error number for last_socket_error().
bool open_pair(LocalInterface& entry, const LocalAddress& local, int mode) {
  entry.primary_socket = platform::open_udp_socket();
  if (entry.primary_socket == platform::NO_SOCKET) return false;
  entry.secondary_socket = platform::open_udp_socket();
  if (entry.secondary_socket == platform::NO_SOCKET) return false;
  if (mode == 0 && (!platform::enable_broadcast(entry.primary_socket) ||
                    !platform::enable_broadcast(entry.secondary_socket)))
    return false;
  if (!platform::enable_address_reuse(entry.primary_socket) ||
      !platform::enable_address_reuse(entry.secondary_socket))
    return false;
  // Hundreds of devices answer a search at once.
  platform::enlarge_receive_buffer(entry.primary_socket, RECEIVE_BUFFER_BYTES);
  platform::enlarge_receive_buffer(entry.secondary_socket, RECEIVE_BUFFER_BYTES);
  platform::Ipv4Endpoint bind_to = local.address;
  bind_to.port = PRIMARY_PORT;
  if (!platform::bind_socket(entry.primary_socket, bind_to)) return false;
  bind_to.port = SECONDARY_PORT;
  return platform::bind_socket(entry.secondary_socket, bind_to);
}

void set_destinations(LocalInterface& entry, int mode, const platform::Ipv4Octets& target, int port) {
  const platform::Ipv4Octets to = mode == 0 ? BROADCAST : target;
  entry.primary_destination = {to, port != 0 ? static_cast<std::uint16_t>(port) : PRIMARY_PORT};
  entry.secondary_destination = {to, port != 0 ? static_cast<std::uint16_t>(port) : SECONDARY_PORT};
}

// Start the library and fill the table; on failure everything is undone.
bool prepare_table(int& err_out, const platform::Ipv4Octets& filter_address) {
  if (const int error = platform::start_socket_library(); error != 0) {
    err_out = error;
    return false;
  }
  const int enumerated = enumerate_interfaces(filter_address);
  if (enumerated != 0) {
    if (enumerated != -1) err_out = enumerated;
    platform::stop_socket_library();
    return false;
  }
  if (table.count == 0) {
    err_out = ERR_NO_INTERFACE;
    platform::stop_socket_library();
    return false;
  }
  return true;
}

bool open_entry(int& err_out, int position, int mode, const platform::Ipv4Octets& target, int port) {
  LocalInterface& entry = table.interfaces[position];
  if (!open_pair(entry, table.addresses[position], mode)) {
    err_out = platform::last_socket_error();
    close_interfaces();
    platform::stop_socket_library();
    return false;
  }
  set_destinations(entry, mode, target, port);
  err_out = 0;
  return true;
}

}  // namespace

InterfaceTable& interface_table() { return table; }

void reset_interfaces() {
  table.count = 0;
  for (LocalInterface& entry : table.interfaces) {
    entry = LocalInterface{};
    entry.primary_socket = entry.secondary_socket = platform::NO_SOCKET;
  }
  for (LocalAddress& address : table.addresses) address = LocalAddress{};
}

void add_interface(int if_index, const char* text, const platform::Ipv4Endpoint& address) {
  for (int i = 0; i < table.count; ++i)
    if (table.interfaces[i].if_index == if_index) return;
  if (table.count >= MAX_INTERFACES) return;
  LocalAddress& local = table.addresses[table.count];
  local = {2, 2, 16, address};
  LocalInterface& entry = table.interfaces[table.count];
  entry.if_index = if_index;
  entry.address_text = {};
  std::strncpy(entry.address_text.data(), text, ADDRESS_TEXT_SIZE - 1);
  ++table.count;
}

int enumerate_interfaces(const platform::Ipv4Octets& filter_address) {
  reset_interfaces();
  std::vector<platform::HostAddress> rows;
  try {
    if (const int error = platform::list_host_addresses(rows); error != 0) return error;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  for (const platform::HostAddress& row : rows) {
    if (row.address == NO_ADDRESS) continue;
    if (filter_address != NO_ADDRESS && filter_address != row.address) continue;
    const std::string text = platform::dotted(row.address);
    platform::Ipv4Octets resolved{};
    if (const int error = platform::resolve_ipv4(text, "", false, resolved); error != 0) return error;
    add_interface(row.if_index, text.c_str(), {resolved, 0});
  }
  return 0;
}

int open_all_interfaces(int& err_out, int mode, const platform::Ipv4Octets& target_address, int port,
                        const platform::Ipv4Octets& filter_address) {
  if (!prepare_table(err_out, filter_address)) return -1;
  for (int i = 0; i < table.count; ++i)
    if (!open_entry(err_out, i, mode, target_address, port)) return -1;
  return 1;
}

int open_device_interface(int& err_out, int mode, const platform::Ipv4Octets& target_address, int port,
                          const DeviceEntry& device_entry, int& index_out,
                          const platform::Ipv4Octets& filter_address) {
  if (!prepare_table(err_out, filter_address)) return -1;
  for (int i = 0; i < table.count; ++i) {
    if (table.addresses[i].family != 2 ||
        std::strncmp(table.interfaces[i].address_text.data(), device_entry.local_interface.data(),
                     ADDRESS_TEXT_SIZE) != 0)
      continue;
    if (!open_entry(err_out, i, mode, target_address, port)) return -1;
    index_out = i;
    return 1;
  }
  err_out = ERR_NO_INTERFACE;
  platform::stop_socket_library();
  return -1;
}

void close_interfaces() {
  for (int i = 0; i < table.count; ++i) {
    LocalInterface& entry = table.interfaces[i];
    platform::close_socket(entry.primary_socket);
    platform::close_socket(entry.secondary_socket);
    entry.primary_socket = entry.secondary_socket = platform::NO_SOCKET;
  }
}

int highest_socket_plus_one() {
  int highest = 0;
  for (int i = 0; i < table.count; ++i)
    highest = std::max({highest, table.interfaces[i].primary_socket, table.interfaces[i].secondary_socket});
  return highest + 1;
}

}  // namespace kavesh
