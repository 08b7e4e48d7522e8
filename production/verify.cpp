#include "production/verify.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "kavesh/net.h"

namespace kavesh::production {
namespace {

bool skipped(ItemType type) {
  return std::any_of(std::begin(VERIFY_SKIPPED_ITEMS), std::end(VERIFY_SKIPPED_ITEMS),
                     [&](const SkippedItem& s) { return s.type == type; });
}

// The items of a block by type and index (the first of each), as far as it can be walked.
std::map<std::pair<std::uint8_t, std::uint8_t>, Bytes> items_of(Bytes block, bool& whole) {
  std::map<std::pair<std::uint8_t, std::uint8_t>, Bytes> items;
  whole = true;
  for (std::size_t offset = 0; offset < block.size();) {
    const auto item = item_at(block, offset);
    if (!item) return whole = false, items;
    items.try_emplace({(*item)[0], (*item)[1]}, *item);
    offset += item->size();
  }
  return items;
}

// The address a block gives the device, as text; empty when it gives none.
std::string address_in(Bytes block) {
  auto scratch = std::make_unique<ScratchEnvTarget>();
  parse_env_block(block, scratch->target());
  const Ipv4& ip = scratch->record.local_ip;
  return ip == Ipv4{} ? std::string() : platform::dotted(ip);
}

// Why the answer of `now` is not the written device's own; empty when it is.
std::string foreign_answer(const WrittenDevice& written, const DeviceSummary& now) {
  if (is_ambiguous(now)) return std::string("another host answered in its name too (") + now.second_sender.data() + ")";
  const DeviceSummary& was = written.row;
  const std::string host = now.host.data();
  if (same_answerer(was.host.data(), was.sender_port, host, now.sender_port)) return {};
  const std::string moved_to = address_in(written.sent);
  if (same_answerer(moved_to, was.sender_port, host, now.sender_port)) {
    if (written.new_address_counts) return {};
    return "the verifying answer came from " + host + ", the address the write gives, which the search before the " +
           "write did not show free of other devices, and the device did not answer the write";
  }
  return "the verifying answer came from " + host + ":" + std::to_string(now.sender_port) +
         ", not from where the device took the write (" + was.host.data() + ":" + std::to_string(was.sender_port) +
         ")";
}

bool stop_asked(const SearchEnding& ending) { return ending.stop && ending.stop->load(); }

}  // namespace

std::vector<ItemDifference> differing_items(Bytes sent, Bytes reported) {
  bool sent_whole = true, reported_whole = true;
  const auto expected = items_of(sent, sent_whole);
  const auto held = items_of(reported, reported_whole);
  std::vector<ItemDifference> differences;
  for (const auto& [key, item] : expected) {
    if (skipped(static_cast<ItemType>(key.first))) continue;
    const auto found = held.find(key);
    if (found == held.end()) differences.push_back({key.first, key.second, "missing"});
    else if (!std::ranges::equal(found->second, item)) differences.push_back({key.first, key.second, "differs"});
  }
  if (!sent_whole) differences.push_back({0, 0, "the block sent cannot be walked to its end"});
  return differences;
}

Verification compare_reported(const DeviceLibrary& library, const WrittenDevice& written) {
  auto details = std::make_unique<DeviceDetails>();
  const DeviceSummary* row = library.find_row(written.row.mac);
  if (!row || !library.details(*row, *details)) return {};
  if (const std::string why = foreign_answer(written, *row); !why.empty()) return {true, {{0, 0, why}}, true};
  return {true, differing_items(written.sent, details->payload)};
}

Verification verify_by_search(DeviceLibrary& library, const WrittenDevice& written, int port) {
  int error = 0;
  const DeviceSummary& row = written.row;
  const bool by_address = row.list_kind == LIST_DIRECTED;
  const int found = by_address ? library.search_by_address(1, {}, row.host.data(), port, error)
                               : library.search_by_address(0, row.mac, "", port, error);
  return found == 1 ? compare_reported(library, written) : Verification{};
}

bool search_expecting(DeviceLibrary& library, const std::vector<MacAddress>& devices, int port) {
  const SearchEnding usual = library.search_ending();
  SearchEnding together = usual;
  together.expect_devices.insert(together.expect_devices.end(), devices.begin(), devices.end());
  library.set_search_ending(together);
  int error = 0;
  const bool searched = library.search_all(port, error) == 1;
  library.set_search_ending(usual);
  return searched;
}

std::vector<Verification> verify_devices(DeviceLibrary& library, const std::vector<WrittenDevice>& written, int port) {
  const SearchEnding usual = library.search_ending();
  std::vector<MacAddress> by_broadcast;
  for (const WrittenDevice& w : written)
    if (w.row.list_kind != LIST_DIRECTED) by_broadcast.push_back(w.row.mac);
  // A search made after the stop would hear nothing, and empty the table of
  // the devices it lists.
  const bool searched = !by_broadcast.empty() && !stop_asked(usual) && search_expecting(library, by_broadcast, port);
  std::vector<Verification> verifications(written.size());
  for (std::size_t k = 0; k < written.size(); ++k) {
    if (searched && written[k].row.list_kind != LIST_DIRECTED) verifications[k] = compare_reported(library, written[k]);
    if (!verifications[k].answered && !stop_asked(usual))
      verifications[k] = verify_by_search(library, written[k], port);
  }
  // A search cut short by the stop, or never made, says nothing of the
  // devices it did not hear.
  if (stop_asked(usual))
    for (Verification& v : verifications) v.stopped = !v.answered;
  return verifications;
}

}  // namespace kavesh::production
