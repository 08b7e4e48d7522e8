#pragma once
// Everything the tool knows about the devices it found: three lists of
// entries (broadcast, directed, and a third that the intake never fills) and
// the summary rows rebuilt from them after every search, sorted by hardware
// address. A device is identified by its hardware address alone.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "envdata/env_record.h"
#include "protocol/frame.h"
#include "protocol/interfaces.h"

namespace kavesh {

enum : int { LIST_BROADCAST = 0, LIST_DIRECTED = 1, LIST_THIRD = 2, LIST_KINDS = 3 };
inline constexpr int MAX_DEVICE_ROWS = 256;

struct DeviceEntry {
  MacAddress mac;
  std::array<std::uint8_t, DATAGRAM_ROOM> payload;  // deciphered reply payload
  std::int32_t payload_length;
  std::int32_t parse_result;
  std::int32_t sender_port;
  std::int32_t enciphered;
  std::array<std::int32_t, CAPABILITY_COUNT> capability_flags;
  std::array<char, ADDRESS_TEXT_SIZE> local_interface;
  EnvRecord env;
  std::int64_t last_seen;
};

struct DeviceSummary {
  MacAddress mac;
  std::array<char, 1025> host;
  std::array<char, 65> comment;
  std::array<char, 32> model_label;
  std::int32_t list_kind;
  std::int32_t sender_port;
};

// The first six bytes of a device id are its hardware address.
using DeviceId = MacAddress;

void clear_device_list(int kind);
void clear_all_device_lists();
int device_list_count(int kind);
void insert_device(int kind, const DeviceEntry& entry, int parse_result);
EnvRecord* device_at(int kind, int position, int* parse_result_out);
EnvRecord* find_device_env(int kind, const DeviceId& id, int* parse_result_out);
DeviceEntry* find_device_entry(int kind, const DeviceId& id);
std::int64_t device_last_seen(int kind, const DeviceId& id);

// The summary table holds MAX_DEVICE_ROWS rows unless a caller that can list
// more (the command line) asks for another capacity; a search stores as many
// answers as the table has rows.
void set_device_table_capacity(int rows);
int device_table_capacity();
// Devices the last search heard but the table could not list: answers turned
// away by a full search store, and devices in the lists left without a row.
// A caller that lists the table says so instead of cutting it silently.
int devices_left_out();
void note_devices_turned_away(int count);

void rebuild_device_table();
int device_row_count();
int copy_device_row(int position, DeviceSummary& destination);
const DeviceSummary* find_device_row(const DeviceId& id);

// "00:11:22:33:44:55", and back: six two-digit hexadecimal groups separated
// by ':' or '-', twelve digits, or "0011.2233.4455", in either case; false
// for anything else.
std::string mac_text(const MacAddress& mac);
bool parse_mac(const std::string& text, MacAddress& out);
// Neither the all-zero nor the broadcast address, which name no device.
bool is_device_address(const MacAddress& mac);

// The results-list line of a row: "[00:11:22:33:44:55 - MODEL]" for a device
// found by broadcast, "[10.0.0.5 - MODEL]" for one found by address, then
// " - comment" when the comment is not empty.
std::string summary_line(const DeviceSummary& row);

int select_device(const DeviceId& id);
int query_wlan_block(const DeviceId& id);
int query_capability_2(const DeviceId& id);
int query_capability_10(const DeviceId& id);
int query_product_96(const DeviceId& id);
int query_firmware_1_5(const DeviceId& id);
// The same queries on an entry already found (an operation resolves its
// device once and asks these).
int wlan_block_of(const DeviceEntry& node);
int capability_2_of(const DeviceEntry& node);
int capability_10_of(const DeviceEntry& node);
int product_96_of(const DeviceEntry& node);
int firmware_1_5_of(const DeviceEntry& node);

}  // namespace kavesh
