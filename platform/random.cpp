/*
 * Builds a version 4 GUID from sixteen random bytes.
 */
#include "kavesh/random.h"

#include <cstring>

namespace kavesh::platform {

bool random_guid(Guid& out) {
  std::uint8_t bytes[16];
  if (!random_bytes(bytes)) return false;
  std::memcpy(&out.data1, bytes, 4);
  std::memcpy(&out.data2, bytes + 4, 2);
  std::memcpy(&out.data3, bytes + 6, 2);
  std::memcpy(out.data4.data(), bytes + 8, 8);
  // The version takes the top four bits, so 0xABCD becomes 0x4BCD; the variant takes the top two
  // bits of the next byte.
  out.data3 = static_cast<std::uint16_t>((out.data3 & 0x0FFF) | 0x4000);
  out.data4[0] = static_cast<std::uint8_t>((out.data4[0] & 0x3F) | 0x80);
  return true;
}

}  // namespace kavesh::platform
