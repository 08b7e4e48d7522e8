#pragma once
// What a device reports after a write, compared with what it was sent, item
// by item.

#include <cstdint>
#include <string>
#include <vector>

#include "kavesh/bytes.h"
#include "kavesh/env_item.h"
#include "kavesh/device_library.h"

namespace kavesh::production {

// Items a device may hold otherwise than it was sent, left out of the
// comparison: the GUID item (a device keeps its own) and the password slots
// (a device never reports its password).
struct SkippedItem {
  ItemType type;
  const char* why;
};
inline constexpr SkippedItem VERIFY_SKIPPED_ITEMS[] = {
    {ItemType::guid, "the GUID item (10): a device keeps its own"},
    {ItemType::password, "the password items (6): a device never reports its password"},
};

struct ItemDifference {
  std::uint8_t type;
  std::uint8_t index;
  std::string what;  // "differs", or "missing" when the device reports no such item
};

// Every item of `sent` (but the skipped ones) that `reported` does not hold
// as it was sent; an item of `sent` that cannot be walked past ends the
// comparison with a difference.
std::vector<ItemDifference> differing_items(Bytes sent, Bytes reported);

// A written device checked against what it was sent.
struct Verification {
  bool answered = false;  // the device answered the verifying search
  std::vector<ItemDifference> differences;
  // The answer cannot be told from another host's (the only difference
  // then says why): it confirms nothing, whatever it holds.
  bool foreign = false;
  // The search was not made, or was cut short, for the library's search
  // ending was stopped: nothing is known of the device, either way.
  bool stopped = false;
  bool holds() const { return answered && differences.empty(); }
};

// A device just written, as its verification reads it.
struct WrittenDevice {
  DeviceSummary row;  // as it was found, where it took the write
  Bytes sent;
  // An answer from the address `sent` gives may be the device's: the device
  // answered the write, or the search before it heard no other device answer
  // from that address. Otherwise a host that held the address all along
  // could confirm a write the device never had.
  bool new_address_counts = false;
};

// The comparison with what the device `written` reported in `library`'s last
// search; not answered when it is not among the devices found. The answer
// counts only when it came from where the device took the write (or from
// the address the write gave it, when that counts) and no other host
// answered in its name: a host on the segment could otherwise answer for a
// device that refused.
Verification compare_reported(const DeviceLibrary& library, const WrittenDevice& written);

// Searches the device again, by address when it was found so, else by
// hardware address (the search ends at its answer), and compares.
Verification verify_by_search(DeviceLibrary& library, const WrittenDevice& written, int port);

// One search of every device that ends once each of `devices` answered (or
// as the library's search ending ends it otherwise): far quicker than a
// search by hardware address each, which waits out a window for each one
// that is silent. A search of every device empties the list of devices
// found by address. The library's search ending is as it was again
// afterwards. Whether the search was made.
bool search_expecting(DeviceLibrary& library, const std::vector<MacAddress>& devices, int port);

// Devices just written: those found by broadcast answer one search that ends
// once all of them answered; the others, and any that did not answer it, are
// searched one by one. Once the search ending's stop is set, the devices
// not yet heard are left stopped. The library's search ending is as it was
// again afterwards.
std::vector<Verification> verify_devices(DeviceLibrary& library, const std::vector<WrittenDevice>& written, int port);

}  // namespace kavesh::production
