#pragma once
// One item of the environment encoding: type, index, little-endian length of
// the whole item, the value, zero padding to a multiple of four, and the
// CRC-16 of everything before the check.

#include <cstdint>
#include <optional>

#include "envdata/bytes.h"

namespace kavesh {

struct EnvItemHeader {
  std::uint8_t type;
  std::uint8_t index;
  std::uint8_t length[2];  // little-endian, the whole item
};
static_assert(sizeof(EnvItemHeader) == 4);

inline constexpr std::size_t ITEM_HEADER_SIZE = 4;
inline constexpr std::size_t ITEM_CHECK_SIZE = 2;
inline constexpr std::size_t ITEM_OVERHEAD = ITEM_HEADER_SIZE + ITEM_CHECK_SIZE;
inline constexpr std::size_t ITEM_MAX_SIZE = 0xFFFF;

// 2, 1, 0, 3 padding bytes for value lengths 0, 1, 2, 3 mod 4: the item length
// is then a multiple of four.
constexpr std::size_t item_padding(std::size_t value_length) {
  constexpr std::size_t PAD[4] = {2, 1, 0, 3};
  return PAD[value_length % 4];
}

constexpr std::size_t encoded_item_size(std::size_t value_length) {
  return value_length + item_padding(value_length) + ITEM_OVERHEAD;
}

// Largest value whose item still fits the 16-bit length field.
inline constexpr std::size_t ITEM_MAX_VALUE = 0xFFFF - 3 - ITEM_OVERHEAD;
static_assert(encoded_item_size(ITEM_MAX_VALUE) <= ITEM_MAX_SIZE);

// Writes one item at the start of `dest` and returns its length; returns 0 and
// writes nothing when `dest` has no room or the value is too long for an item.
std::size_t encode_item(MutableBytes dest, std::uint8_t type, std::uint8_t index, Bytes value);

// The item that starts at `offset` of `block`, when it can be walked: its
// header fits, its length covers at least header and check, and it ends
// inside the block. Its check is not tested here.
std::optional<Bytes> item_at(Bytes block, std::size_t offset);

// True when the CRC-16 of the first `k` bytes of `item` equals the
// little-endian word right after them (both inside `item`).
bool item_check_ok(Bytes item, std::size_t k);

}  // namespace kavesh
