/*
 * Walks blocks of items that carry a type, an index and their own length, and merges one block
 * into another. Both public functions step by item_length_at, so a walk ends at the first item
 * that cannot be measured. The merge looks up a source item in the target as it stands by then, so
 * a later item can replace one added earlier in the same run.
 */
#include "protocol/item_merge.h"

#include <algorithm>
#include <cstring>

namespace kavesh::detail {
namespace {

constexpr std::size_t HEAD_SIZE = 4;
constexpr std::uint8_t MODE_TEXT_A = 0x80;
constexpr std::uint8_t MODE_TEXT_B = 0x81;

// The length of the walkable item at `offset`, or 0 when it cannot be walked.
std::size_t item_length_at(Bytes block, std::size_t offset) {
  // The first test has to come first: the subtraction would wrap round for an offset past the end.
  if (offset > block.size() || block.size() - offset < HEAD_SIZE) return 0;
  const std::size_t length = load_le16(block.data() + offset + 2);
  if (length < HEAD_SIZE || length > block.size() - offset) return 0;
  return length;
}

// Appends when `at` is the target's length and `old_length` is 0. The caller checks the room
// beforehand. With 20 bytes in use, an item of 12 replacing one of 8 at offset 4 moves the last 8
// bytes from 12 to 16 and leaves 24 in use.
void replace_item(MutableBytes target, std::size_t& target_length, std::size_t at, std::size_t old_length,
                  Bytes item) {
  std::uint8_t* base = target.data();
  // The tail moves before the copy, since a longer item would overwrite its start.
  std::memmove(base + at + item.size(), base + at + old_length, target_length - at - old_length);
  std::memcpy(base + at, item.data(), item.size());
  target_length = target_length - old_length + item.size();
}

}  // namespace

std::optional<std::size_t> find_env_item(ItemType type, std::uint8_t index, Bytes block,
                                         std::size_t* walked_to) {
  std::size_t position = 0;
  while (position < block.size()) {
    const std::size_t length = item_length_at(block, position);
    if (length == 0) break;
    if (static_cast<ItemType>(block[position]) == type && block[position + 1] == index) {
      if (walked_to) *walked_to = position;
      return position;
    }
    position += length;
  }
  if (walked_to) *walked_to = position;
  return std::nullopt;
}

void merge_env_items(Bytes source, MutableBytes target, std::size_t& target_length) {
  const std::size_t room = std::min(target.size(), MERGE_BLOCK_ROOM);
  target_length = std::min(target_length, room);
  for (std::size_t position = 0; position < source.size();) {
    const std::size_t length = item_length_at(source, position);
    if (length == 0) break;
    const Bytes item = source.subspan(position, length);
    position += length;
    const auto type = static_cast<ItemType>(item[0]);
    if (type == ItemType::guid) continue;
    const Bytes current = Bytes(target).first(target_length);
    std::optional<std::size_t> at = find_env_item(type, item[1], current);
    std::size_t old_length = at ? item_length_at(current, *at) : 0;
    if (!at && type == ItemType::port_text && (item[1] == MODE_TEXT_A || item[1] == MODE_TEXT_B)) {
      // The two mode-text items stand for one field: one replaces the other
      // when their lengths agree.
      const auto sibling = find_env_item(ItemType::port_text, item[1] == MODE_TEXT_A ? MODE_TEXT_B : MODE_TEXT_A, current);
      if (sibling && item_length_at(current, *sibling) == length) {
        at = sibling;
        old_length = length;
      }
    }
    // The length in use includes the old item, so the subtraction cannot wrap. With 9990 of 10000
    // bytes used, 20 in place of 8 makes 10002 and is skipped; a shorter item after it may still
    // fit.
    if (target_length - old_length + length > room) continue;
    if (at) replace_item(target, target_length, *at, old_length, item);
    else replace_item(target, target_length, target_length, 0, item);
  }
}

}  // namespace kavesh::detail
