#pragma once
// One item of the environment encoding: type, index, little-endian length of
// the whole item, the value, zero padding to a multiple of four, and the
// CRC-16 of everything before the check.

#include <cstdint>
#include <optional>

#include "kavesh/bytes.h"

namespace kavesh {

// The item types, named for what their values hold. The multi-port models
// (16 ports and more) carry their ports' settings in the "wide" types. Types
// 11 and 53 carry nothing the tool reads; 0 and 255 end a block.
enum class ItemType : std::uint8_t {
  end_marker = 0,
  identity = 1,
  product = 2,
  ip_word = 3,
  address_block = 4,
  options = 5,
  password = 6,
  text = 7,
  text_block = 8,
  wireless = 9,
  guid = 10,
  skipped_11 = 11,
  model_text = 12,
  port_line = 16,
  port_line_wide = 20,
  port_link = 32,
  block_33 = 33,
  block_34 = 34,
  port_text = 35,
  output_macro = 36,
  io_settings = 37,
  ip_trap = 39,
  web_settings = 40,
  aux = 41,
  port_extra = 42,
  block_43 = 43,
  port_link_wide = 44,
  port_extra_wide = 45,
  block_46 = 46,
  data_blob = 48,
  table_49 = 49,
  table_51 = 51,
  skipped_53 = 53,
  io_web_port = 64,
  end_of_block = 255,
};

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
std::size_t encode_item(MutableBytes dest, ItemType type, std::uint8_t index, Bytes value);

// The item that starts at `offset` of `block`, when it can be walked: its
// header fits, its length covers at least header and check, and it ends
// inside the block. Its check is not tested here.
std::optional<Bytes> item_at(Bytes block, std::size_t offset);

// True when the CRC-16 of the first `k` bytes of `item` equals the
// little-endian word right after them (both inside `item`).
bool item_check_ok(Bytes item, std::size_t k);

}  // namespace kavesh
