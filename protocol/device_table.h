#pragma once
// Everything the library knows about the devices it found: three lists of
// entries (broadcast, directed, and a third that the intake never fills) and
// the summary rows rebuilt from them after every search, sorted by hardware
// address.

#include <array>
#include <map>
#include <set>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kavesh/env_record.h"
#include "kavesh/device_summary.h"
#include "protocol/frame.h"
#include "protocol/interfaces.h"

namespace kavesh::detail {

struct DeviceEntry {
  MacAddress mac;
  // The deciphered payload of its last answer, as long as it was (at most
  // DATAGRAM_ROOM bytes): a fleet of thousands keeps only what each device sent.
  std::vector<std::uint8_t> payload;
  std::int32_t parse_result;
  std::int32_t sender_port;
  std::int32_t enciphered;
  std::array<std::int32_t, CAPABILITY_COUNT> capability_flags;
  std::array<char, ADDRESS_TEXT_SIZE> local_interface;
  EnvRecord env;
  std::int64_t last_seen;
  // Another host that answered the same search in this device's name.
  std::optional<platform::Ipv4Endpoint> second_sender;
};

// The lists, and the rows of the last rebuild.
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

// Whether two answers in one device's name came from the same host.
bool same_sender(const platform::Ipv4Endpoint& a, const platform::Ipv4Endpoint& b);
// Notes that a second host answered in the name of the device listed in
// `kind`, unless it is the device itself answering again.
void note_second_sender(DeviceTable& table, int kind, const MacAddress& mac, const platform::Ipv4Endpoint& sender);

void clear_device_list(DeviceTable& table, int kind);
void clear_all_device_lists(DeviceTable& table);
int device_list_count(DeviceTable& table, int kind);
void insert_device(DeviceTable& table, int kind, const DeviceEntry& entry, int parse_result);
EnvRecord* device_at(DeviceTable& table, int kind, int position, int* parse_result_out);
EnvRecord* find_device_env(DeviceTable& table, int kind, const DeviceId& id, int* parse_result_out);
DeviceEntry* find_device_entry(DeviceTable& table, int kind, const DeviceId& id);
std::int64_t device_last_seen(DeviceTable& table, int kind, const DeviceId& id);

// The summary table holds MAX_DEVICE_ROWS rows unless a caller that can list
// more (the command line) asks for another capacity; a search stores as many
// answers as the table has rows.
void set_device_table_capacity(DeviceTable& table, int rows);
int device_table_capacity(const DeviceTable& table);
// Devices the last search heard but the table could not list: answers turned
// away by a full search store, and devices in the lists left without a row.
// A caller that lists the table says so instead of cutting it silently.
int devices_left_out(const DeviceTable& table);
void note_devices_turned_away(DeviceTable& table, int count);

void rebuild_device_table(DeviceTable& table);
int device_row_count(const DeviceTable& table);
int copy_device_row(const DeviceTable& table, int position, DeviceSummary& destination);
const DeviceSummary* find_device_row(const DeviceTable& table, const DeviceId& id);

int select_device(DeviceTable& table, const DeviceId& id);
int query_wlan_block(DeviceTable& table, const DeviceId& id);
int query_capability_2(DeviceTable& table, const DeviceId& id);
int query_capability_10(DeviceTable& table, const DeviceId& id);
int query_product_96(DeviceTable& table, const DeviceId& id);
int query_firmware_1_5(DeviceTable& table, const DeviceId& id);
// The same queries on an entry already found (an operation resolves its
// device once and asks these).
int wlan_block_of(const DeviceEntry& node);
int capability_2_of(const DeviceEntry& node);
int capability_10_of(const DeviceEntry& node);
int product_96_of(const DeviceEntry& node);
int firmware_1_5_of(const DeviceEntry& node);

}  // namespace kavesh::detail
