#pragma once
// Everything the protocol remembers between calls, in one object: the device
// lists and table, the interface table with its sockets and the ports lock,
// the fragment slots, the request counter and the search settings.
//
// Each library object (operations/device_library.h) owns one. The protocol's
// functions reach the state of the library whose call is running through
// state(); a call installs its object's state for its duration (StateInUse),
// on its own thread, so that two library objects on two threads keep apart.
// Outside any call, state() is the process-wide library's.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "envdata/rc4.h"
#include "kavesh/key_base.h"
#include "platform/ports_lock.h"
#include "protocol/device_table.h"
#include "protocol/discovery.h"
#include "protocol/intake.h"
#include "protocol/interfaces.h"

namespace kavesh::detail {

struct DeviceTable {
  std::array<std::vector<std::unique_ptr<DeviceEntry>>, LIST_KINDS> lists;
  // Each list's entries by hardware address: a search of thousands looks
  // every answer up without walking the list.
  std::array<std::map<MacAddress, DeviceEntry*>, LIST_KINDS> by_mac;
  std::vector<DeviceSummary> rows = std::vector<DeviceSummary>(MAX_DEVICE_ROWS);
  int row_count = 0;
  std::set<MacAddress> without_row;  // devices of the lists that the last rebuild left out
  int turned_away = 0;               // devices whose answers the last search could not store
  DeviceEntry* selected = nullptr;
};

struct InterfaceState {
  InterfaceTable table{};
  SocketSetupNotes notes;
  platform::PortsLock ports_lock;
  int ports_wait_ms = PORTS_WAIT_MS;
  std::function<void()> on_ports_wait;
};

struct SearchSettings {
  platform::Ipv4Octets filter{};
  SearchEnding ending{};
};

struct ProtocolState {
  // The key base of this library's exchanges; none: the one in force for
  // the process (kavesh/key_base.h).
  std::optional<KeyBase> key_base;
  DeviceTable devices;
  InterfaceState interfaces;
  FragmentStore fragments{};
  std::uint32_t next_sequence = 0;
  SearchSettings search;
};

// The state of the library whose call runs on this thread.
ProtocolState& state();
// The RC4 key of a frame's key word under the key base of that library.
Rc4Key exchange_key(std::uint16_t key_word);
// The process-wide library's state.
ProtocolState& process_state();

// Makes `used` the state of this thread's calls until the end of the scope.
class StateInUse {
 public:
  explicit StateInUse(ProtocolState& used);
  ~StateInUse();
  StateInUse(const StateInUse&) = delete;
  StateInUse& operator=(const StateInUse&) = delete;

 private:
  ProtocolState* previous_;
};

}  // namespace kavesh::detail
