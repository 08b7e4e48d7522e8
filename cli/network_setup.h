#pragma once
// The local side of the device commands: the adapters the tool would use,
// the --interface choice (an adapter's name or address), and what the socket
// set-up and the device table could not do as asked, said once.

#include <string>

#include "kavesh/device_library.h"
#include "kavesh/net.h"

namespace kavesh::cli {

// The device table's capacity for the command line: searches list this many
// devices before they say that others were left out.
inline constexpr int CLI_TABLE_ROWS = 4096;

// Reads --interface: an adapter's name ("eth1") or one of the host's IPv4
// addresses; empty means every interface. False with a reason otherwise.
bool interface_choice(const std::string& text, platform::Ipv4Octets& address, std::string& error);

// After a search: the receive room the system granted when it is below what
// was asked, broadcast answers that cannot be heard, and devices the table
// left out, each said once on standard error. Returns how many devices were
// left out.
int say_search_notes(const DeviceLibrary& library);

// kavesh-cli interfaces [--json]
int run_interfaces(bool as_json);

}  // namespace kavesh::cli
