/*
 * Keeps the entries that searches fill and derives from them the sorted summary rows that callers
 * list and look up. The lists own the entries, while the address index and the current selection
 * hold plain pointers into them, so whatever removes an entry must drop those pointers as well.
 * Rows are copies: a change to the lists shows in them only after rebuild_device_table, and both
 * row lookup and selection work on the last rebuild. The queries at the end go from address to
 * row, from row to entry, and then read the entry's record or flags.
 */
#include "protocol/device_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <set>

#include "kavesh/product_models.h"
#include "kavesh/clock.h"

namespace kavesh::detail {
namespace {

// Null for a kind outside the lists. Callers also rely on this check before they index by_mac with
// the same kind.
std::vector<std::unique_ptr<DeviceEntry>>* list_of(DeviceTable& table, int kind) {
  if (kind < 0 || kind >= LIST_KINDS) return nullptr;
  return &table.lists[kind];
}

// Overwrites what an answer can change and leaves the address alone, since that is the entry's key
// in by_mac.
void refresh(DeviceEntry& node, const DeviceEntry& entry, int kind, int parse_result) {
  node.last_seen = platform::unix_seconds();
  node.local_interface = kind == LIST_THIRD ? decltype(node.local_interface){} : entry.local_interface;
  node.payload = entry.payload;
  node.sender_port = entry.sender_port;
  node.enciphered = entry.enciphered;
  node.capability_flags = entry.capability_flags;
  node.env = entry.env;
  node.parse_result = parse_result;
  // A new answer forgets the second host noted earlier, so note_second_sender has an effect only
  // when called after the insert.
  node.second_sender.reset();
}

// `row_of` tells the row each device already has in this rebuild.
void add_row(DeviceTable& table, const DeviceEntry& node, int kind, std::map<MacAddress, int>& row_of) {
  const EnvRecord& env = node.env;
  DeviceSummary* row = nullptr;
  if (const auto found = row_of.find(env.mac); found != row_of.end()) row = &table.rows[found->second];
  if (row) {
    // A device in two lists gets one row, from the entry heard last. Times are whole seconds and a
    // tie goes to the later list: broadcast at 100 and directed at 100 shows the directed entry,
    // directed at 99 leaves the broadcast one.
    if (device_last_seen(table, row->list_kind, row->mac) > device_last_seen(table, kind, env.mac)) return;
  } else {
    // More distinct devices than rows: the rest stay in their lists without a
    // row, and are counted so that nobody takes the table for the whole fleet.
    if (table.row_count >= static_cast<int>(table.rows.size())) {
      table.without_row.insert(env.mac);
      return;
    }
    row_of[env.mac] = table.row_count;
    row = &table.rows[table.row_count++];
  }
  *row = DeviceSummary{};
  row->mac = env.mac;
  const std::string host = platform::dotted(env.reply_address);
  std::copy(host.begin(), host.end(), row->host.begin());
  std::copy(env.comment.begin(), env.comment.end(), row->comment.begin());
  model_name(env.product_id, row->model_label.data());
  // The record's own model text, when there is one, wins over the name found by product id.
  if (env.model_text[0] != 0) {
    row->model_label = {};
    std::copy(env.model_text.begin(), env.model_text.end(), row->model_label.begin());
  }
  row->list_kind = kind;
  row->sender_port = node.sender_port;
  if (node.second_sender) {
    const std::string other =
        platform::dotted(node.second_sender->address) + ":" + std::to_string(node.second_sender->port);
    // Cut to one byte less than the field, so the cleared last byte still ends the text.
    std::copy_n(other.begin(), std::min(other.size(), row->second_sender.size() - 1), row->second_sender.begin());
  }
}

}  // namespace

void clear_device_list(DeviceTable& table, int kind) {
  if (auto* list = list_of(table, kind)) {
    // The selection must be dropped before the list is cleared, because clearing destroys the
    // entry it points to.
    for (const auto& node : *list)
      if (table.selected == node.get()) table.selected = nullptr;
    list->clear();
    table.by_mac[kind].clear();
  }
}

void clear_all_device_lists(DeviceTable& table) {
  for (int kind = 0; kind < LIST_KINDS; ++kind) clear_device_list(table, kind);
}

int device_list_count(DeviceTable& table, int kind) {
  const auto* list = list_of(table, kind);
  return list ? static_cast<int>(list->size()) : 0;
}

void insert_device(DeviceTable& table, int kind, const DeviceEntry& entry, int parse_result) {
  auto* list = list_of(table, kind);
  if (!list) return;
  // A known device is updated in place, so its position, its index pointer and a selection of it
  // stay valid.
  if (DeviceEntry* node = find_device_entry(table, kind, entry.mac)) return refresh(*node, entry, kind, parse_result);
  // A node that cannot be had leaves the device out; nothing else changes.
  std::unique_ptr<DeviceEntry> node(new (std::nothrow) DeviceEntry{});
  if (!node) return;
  node->mac = entry.mac;
  refresh(*node, entry, kind, parse_result);
  try {
    // Indexed first, while `node` still owns the entry. If the list then cannot grow, the handler
    // takes the address out again before the entry is destroyed, so the index keeps no dangling
    // pointer.
    table.by_mac[kind].emplace(node->mac, node.get());
    list->push_back(std::move(node));
  } catch (const std::bad_alloc&) {
    table.by_mac[kind].erase(entry.mac);
  }
}

// Positions follow the order of first insertion. The record belongs to the table and is gone once
// its list is cleared; on null, the parse result is left untouched.
EnvRecord* device_at(DeviceTable& table, int kind, int position, int* parse_result_out) {
  auto* list = list_of(table, kind);
  if (!list || position < 0 || position >= static_cast<int>(list->size())) return nullptr;
  DeviceEntry& node = *(*list)[position];
  if (parse_result_out) *parse_result_out = node.parse_result;
  return &node.env;
}

DeviceEntry* find_device_entry(DeviceTable& table, int kind, const DeviceId& id) {
  if (kind < 0 || kind >= LIST_KINDS) return nullptr;
  const auto& index = table.by_mac[kind];
  const auto found = index.find(id);
  return found == index.end() ? nullptr : found->second;
}

EnvRecord* find_device_env(DeviceTable& table, int kind, const DeviceId& id, int* parse_result_out) {
  DeviceEntry* node = find_device_entry(table, kind, id);
  if (!node) return nullptr;
  if (parse_result_out) *parse_result_out = node->parse_result;
  return &node->env;
}

bool same_sender(const platform::Ipv4Endpoint& a, const platform::Ipv4Endpoint& b) {
  return same_answerer(platform::dotted(a.address), a.port, platform::dotted(b.address), b.port);
}

void note_second_sender(DeviceTable& table, int kind, const MacAddress& mac, const platform::Ipv4Endpoint& sender) {
  DeviceEntry* node = find_device_entry(table, kind, mac);
  // Only the first differing host is kept; later ones are ignored until the entry is refreshed.
  if (!node || node->second_sender || same_sender({node->env.reply_address, static_cast<std::uint16_t>(node->sender_port)}, sender))
    return;
  node->second_sender = sender;
}

std::int64_t device_last_seen(DeviceTable& table, int kind, const DeviceId& id) {
  const DeviceEntry* node = find_device_entry(table, kind, id);
  // Zero for an unknown device, which ranks it as older than one heard at a real time.
  return node ? node->last_seen : 0;
}

void set_device_table_capacity(DeviceTable& table, int rows) {
  // Zero or a negative count still gives one row. The rows start empty, so lookups and selection
  // find nothing until the next rebuild.
  table.rows.assign(static_cast<std::size_t>(std::max(rows, 1)), DeviceSummary{});
  table.row_count = 0;
  table.without_row.clear();
}

int device_table_capacity(const DeviceTable& table) { return static_cast<int>(table.rows.size()); }

int devices_left_out(const DeviceTable& table) {
  // A device left out from two lists counts once, as without_row is a set. Three such devices and
  // two turned away give 5.
  return static_cast<int>(table.without_row.size()) + table.turned_away;
}

void note_devices_turned_away(DeviceTable& table, int count) { table.turned_away = count; }

void rebuild_device_table(DeviceTable& table) {
  table.row_count = 0;
  table.without_row.clear();
  std::fill(table.rows.begin(), table.rows.end(), DeviceSummary{});
  std::map<MacAddress, int> row_of;
  for (int kind = 0; kind < LIST_KINDS; ++kind)
    for (const auto& node : table.lists[kind]) add_row(table, *node, kind, row_of);
  // Sorting waits until every list is in, because row_of holds row positions that sorting would
  // break. Only the filled part is sorted, so blank rows stay behind it.
  std::sort(table.rows.begin(), table.rows.begin() + table.row_count,
            [](const DeviceSummary& a, const DeviceSummary& b) { return a.mac < b.mac; });
}

int device_row_count(const DeviceTable& table) { return table.row_count; }

int copy_device_row(const DeviceTable& table, int position, DeviceSummary& destination) {
  if (position < 0 || position >= table.row_count) return -1;
  destination = table.rows[position];
  return 1;
}

const DeviceSummary* find_device_row(const DeviceTable& table, const DeviceId& id) {
  // The rows are sorted by hardware address after every rebuild.
  const auto end = table.rows.begin() + table.row_count;
  const auto row = std::lower_bound(table.rows.begin(), end, id,
                                    [](const DeviceSummary& r, const DeviceId& mac) { return r.mac < mac; });
  // The search yields the first row not below the address, which may be another device or the end,
  // hence both checks.
  return row != end && row->mac == id ? &*row : nullptr;
}

// The row names the list whose entry is selected. On failure the earlier selection stays in place.
int select_device(DeviceTable& table, const DeviceId& id) {
  const DeviceSummary* row = find_device_row(table, id);
  if (!row) return 0;
  DeviceEntry* node = find_device_entry(table, row->list_kind, id);
  if (!node) return 0;
  table.selected = node;
  return 1;
}

int wlan_block_of(const DeviceEntry& node) { return node.env.has_wlan == 1 ? 1 : 0; }

int capability_2_of(const DeviceEntry& node) {
  if (code_is(node.env.product_id, Product::wmt) && wlan_block_of(node) == 1) return 1;
  return node.capability_flags[CAP_LONG_FORM];
}

int capability_10_of(const DeviceEntry& node) {
  // The option bit only turns a flag of 1 into 0; other values pass through unchanged.
  if (node.capability_flags[CAP_ADDRESS_BLOCKS] == 1 && (node.env.options & OPTION_NO_ADDRESS_BLOCKS)) return 0;
  return node.capability_flags[CAP_ADDRESS_BLOCKS];
}

int product_96_of(const DeviceEntry& node) { return code_is(node.env.product_id, Product::wmt) ? 1 : 0; }

int firmware_1_5_of(const DeviceEntry& node) {
  const EnvRecord& env = node.env;
  if (!code_is(env.product_id, Product::xkb_p96, Product::xkb_p39)) return 0;
  // The minor number sits above the low byte: 0x0502 gives 5, so major 1 passes, while 0x0409
  // gives 4 and fails. Major 2 passes with any minor.
  const int minor = env.fw_minor_patch >> 8;
  return (env.fw_major > 1 || (env.fw_major == 1 && minor >= 5)) ? 1 : 0;
}

// Like the queries below, it changes the selection as a side effect, and -1 means the device was
// not found, as distinct from an answer of 0.
int query_wlan_block(DeviceTable& table, const DeviceId& id) {
  return select_device(table, id) ? wlan_block_of(*table.selected) : -1;
}
int query_capability_2(DeviceTable& table, const DeviceId& id) {
  return select_device(table, id) ? capability_2_of(*table.selected) : -1;
}
int query_capability_10(DeviceTable& table, const DeviceId& id) {
  return select_device(table, id) ? capability_10_of(*table.selected) : -1;
}
int query_product_96(DeviceTable& table, const DeviceId& id) {
  return select_device(table, id) ? product_96_of(*table.selected) : -1;
}
int query_firmware_1_5(DeviceTable& table, const DeviceId& id) {
  return select_device(table, id) ? firmware_1_5_of(*table.selected) : -1;
}

}  // namespace kavesh::detail
