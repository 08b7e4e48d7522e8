#include "kavesh/env_item.h"

#include "envdata/crc16.h"

namespace kavesh {

std::size_t encode_item(MutableBytes dest, ItemType type, std::uint8_t index, Bytes value) {
  if (value.size() > ITEM_MAX_VALUE) return 0;
  const std::size_t length = encoded_item_size(value.size());
  if (dest.size() < length) return 0;
  std::uint8_t* p = dest.data();
  p[0] = static_cast<std::uint8_t>(type);
  p[1] = index;
  store_le16(p + 2, static_cast<std::uint16_t>(length));
  if (!value.empty()) std::memcpy(p + ITEM_HEADER_SIZE, value.data(), value.size());
  std::fill(p + ITEM_HEADER_SIZE + value.size(), p + length - ITEM_CHECK_SIZE, std::uint8_t{0});
  store_le16(p + length - ITEM_CHECK_SIZE, crc16({p, length - ITEM_CHECK_SIZE}));
  return length;
}

std::optional<Bytes> item_at(Bytes block, std::size_t offset) {
  if (offset > block.size() || block.size() - offset < ITEM_HEADER_SIZE) return std::nullopt;
  const std::size_t length = load_le16(block.data() + offset + 2);
  if (length < ITEM_OVERHEAD || length > block.size() - offset) return std::nullopt;
  return block.subspan(offset, length);
}

bool item_check_ok(Bytes item, std::size_t k) {
  if (item.size() < ITEM_CHECK_SIZE || k > item.size() - ITEM_CHECK_SIZE) return false;
  return crc16_matches(item.first(k + ITEM_CHECK_SIZE));
}

}  // namespace kavesh
