#include "cli/network_setup.h"

#include <iostream>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/messages.h"
#include "cli/output.h"
#include "kavesh/system_error.h"
#include "kavesh/device_library.h"

namespace kavesh::cli {
namespace {

using nlohmann::json;

}  // namespace

int run_interfaces(bool as_json) {
  json adapters = json::array();
  std::string lines;
  std::vector<platform::HostAddress> usable;
  list_usable_adapters(usable);
  for (const platform::HostAddress& a : usable) {
    adapters.push_back({{"name", a.name},
                        {"address", platform::dotted(a.address)},
                        {"mask", platform::dotted(a.netmask)},
                        {"broadcast", platform::dotted(a.broadcast)},
                        {"up", a.up},
                        {"loopback", a.loopback}});
    lines += a.name + "\t" + platform::dotted(a.address) + "\tmask " + platform::dotted(a.netmask) + "\tbroadcast " +
             platform::dotted(a.broadcast) + (a.loopback ? "\tloopback" : "") + "\n";
  }
  Output(as_json).succeed({{"interfaces", adapters}}, lines);
  return EXIT_OK;
}

namespace {

void say_once(bool& said, const std::string& text) {
  if (said) return;
  said = true;
  std::cerr << "kavesh-cli: " << text << "\n";
}

}  // namespace

bool interface_choice(const std::string& text, platform::Ipv4Octets& address, std::string& error) {
  address = {};
  if (text.empty()) return true;
  std::vector<platform::HostAddress> all;
  platform::list_host_addresses(all);
  const bool dotted = platform::parse_dotted(text, address);
  for (const platform::HostAddress& a : all) {
    if (dotted ? a.address == address : a.name == text) {
      address = a.address;
      return true;
    }
  }
  error = "--interface wants the name or the IPv4 address of one of this host's adapters (kavesh-cli interfaces "
          "lists them), not " + quoted_text(text);
  return false;
}

int say_search_notes(const DeviceLibrary& library) {
  static bool said_buffer = false, said_listener = false;
  const SocketSetupNotes& notes = library.socket_setup_notes();
  if (notes.receive_buffer_bytes > 0 && notes.receive_buffer_bytes < RECEIVE_BUFFER_ENOUGH_BYTES)
    say_once(said_buffer, "receive buffer limited to " + std::to_string(notes.receive_buffer_bytes / 1024) +
                              " KiB by net.core.rmem_max; large fleets may lose answers");
  if (notes.broadcast_listener_error != 0)
    say_once(said_listener, "answers that devices send by broadcast cannot be received (" +
                                platform::format_system_error(notes.broadcast_listener_error) +
                                "); devices on a foreign subnet will not be found");
  const int left_out = library.devices_left_out();
  if (left_out > 0)
    std::cerr << "kavesh-cli: " << left_out << " more device(s) answered than the " << library.table_capacity()
              << " the table holds; they are not listed\n";
  return left_out;
}

}  // namespace kavesh::cli
