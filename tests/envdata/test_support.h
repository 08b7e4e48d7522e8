/*
 * Turns short literals in tests into the bytes that the library works on, and bytes back into hex
 * text. encode_block() joins TestItem entries in the order given, using the library's own
 * encode_item() for each, and the number and pattern helpers can supply their values.
 */
#pragma once
// Helpers shared by the environment data tests: hex text, item blocks.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "kavesh/env_item.h"
#include "tests/common/environment.h"

namespace kavesh::test {

inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  // Takes digits in pairs, so an odd last one is dropped: "1aF" gives the single byte 0x1A. Input
  // must be plain hex, as no character is checked.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  return out;
}

inline std::string to_hex(Bytes bytes) { return hex_text(bytes); }

// Returns a view, not a copy, so the text must outlive the result.
inline Bytes text_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct TestItem {
  std::uint8_t type;
  std::uint8_t index;
  std::vector<std::uint8_t> value;
};

inline std::vector<std::uint8_t> encode_block(std::initializer_list<TestItem> items) {
  std::vector<std::uint8_t> block;
  for (const TestItem& item : items) {
    std::vector<std::uint8_t> room(encoded_item_size(item.value.size()));
    encode_item(room, static_cast<ItemType>(item.type), item.index, item.value);
    block.insert(block.end(), room.begin(), room.end());
  }
  return block;
}

// Low byte first whatever the host's own order: 502 is 0x01F6 and gives F6 01.
inline std::vector<std::uint8_t> le16(std::uint16_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}

inline std::vector<std::uint8_t> le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

// Bytes 1, 2, 3, ... of the given length.
inline std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t first = 1) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

}  // namespace kavesh::test
