#pragma once
// Finding and merging items in a device's own environment block, so that a
// re-encoded record goes back with the items the tool does not produce.

#include <cstdint>
#include <optional>

#include "kavesh/bytes.h"
#include "kavesh/env_item.h"

namespace kavesh::detail {

inline constexpr std::size_t MERGE_BLOCK_ROOM = 10000;

// The offset of the first item with this type and index, or none; `walked_to`
// receives how far the walk went. An item shorter than its 4-byte head or
// running past the block ends the walk: the rest counts as absent.
std::optional<std::size_t> find_env_item(ItemType type, std::uint8_t index, Bytes block,
                                         std::size_t* walked_to = nullptr);

// Merges every item of `source` into the first `target_length` bytes of
// `target` (room: MERGE_BLOCK_ROOM, or target.size() when smaller), updating
// `target_length`. Items of type 10 are never copied; an item that would take
// the target past its room is skipped.
void merge_env_items(Bytes source, MutableBytes target, std::size_t& target_length);

}  // namespace kavesh::detail
