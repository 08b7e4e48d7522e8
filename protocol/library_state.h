#pragma once
// Everything the protocol remembers between calls, in one object: the device
// lists and table, the interface table with its sockets and the ports lock,
// the fragment slots, the request counter and the search settings.
//
// Each library object (kavesh/device_library.h) owns one, and hands it (or
// the part they use) to the protocol's functions; two library objects on two
// threads keep apart. The process-wide library's is process_state().

#include <cstdint>
#include <optional>

#include "envdata/rc4.h"
#include "kavesh/key_base.h"
#include "protocol/device_table.h"
#include "protocol/discovery.h"
#include "protocol/intake.h"
#include "protocol/interfaces.h"

namespace kavesh::detail {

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

// The RC4 key of a frame's key word under the key base of that library;
// none while the library has none and the process has none in force.
std::optional<Rc4Key> exchange_key(const ProtocolState& state, std::uint16_t key_word);
// The process-wide library's state.
ProtocolState& process_state();

}  // namespace kavesh::detail
