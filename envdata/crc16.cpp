#include "envdata/crc16.h"

#include <array>

namespace kavesh {
namespace {

constexpr std::uint16_t POLY = 0x1021;
constexpr int SLICES = 16;
// Below this, the tables are as fast as folding's set-up.
constexpr std::size_t CLMUL_THRESHOLD = 128;

using Table = std::array<std::uint16_t, 256>;

constexpr Table make_byte_table() {
  Table t{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned r = b << 8;
    for (int k = 0; k < 8; ++k) r = (r & 0x8000) ? ((r << 1) ^ POLY) : (r << 1);
    t[b] = static_cast<std::uint16_t>(r);
  }
  return t;
}

// Table k holds the register after one byte followed by k zero bytes, so that
// sixteen bytes can be folded in with sixteen independent lookups.
constexpr std::array<Table, SLICES> make_slice_tables() {
  std::array<Table, SLICES> t{};
  t[0] = make_byte_table();
  for (int k = 1; k < SLICES; ++k)
    for (unsigned b = 0; b < 256; ++b) {
      const std::uint16_t prev = t[k - 1][b];
      t[k][b] = static_cast<std::uint16_t>((prev << 8) ^ t[0][prev >> 8]);
    }
  return t;
}

constexpr auto TABLES = make_slice_tables();

inline std::uint16_t step(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>((crc << 8) ^ TABLES[0][(crc >> 8) ^ byte]);
}

// Folds WIDTH bytes (4, 8 or 16) at once: the register meets the first two.
template <int WIDTH>
inline std::uint16_t fold(std::uint16_t crc, const std::uint8_t* p) {
  std::uint16_t r = TABLES[WIDTH - 1][p[0] ^ (crc >> 8)] ^ TABLES[WIDTH - 2][p[1] ^ (crc & 0xFF)];
  for (int k = 2; k < WIDTH; ++k) r ^= TABLES[WIDTH - 1 - k][p[k]];
  return r;
}

}  // namespace

std::uint16_t crc16_update(std::uint16_t crc, Bytes data) {
  // Long blocks fold with carry-less multiplication where the processor has
  // it; items, a few bytes each, stay on the tables.
  static const Crc16Fold fold = crc16_fold_accelerated();
  if (fold && data.size() >= CLMUL_THRESHOLD) {
    const std::size_t blocks = data.size() / 16;
    crc = fold(crc, data.data(), blocks);
    data = data.subspan(blocks * 16);
  }
  return crc16_update_portable(crc, data);
}

std::uint16_t crc16_update_portable(std::uint16_t crc, Bytes data) {
  const std::uint8_t* p = data.data();
  std::size_t n = data.size();
  for (; n >= SLICES; n -= SLICES, p += SLICES) crc = fold<SLICES>(crc, p);
  // Items are short: their tails go in wide steps too.
  if (n >= 8) crc = fold<8>(crc, p), n -= 8, p += 8;
  if (n >= 4) crc = fold<4>(crc, p), n -= 4, p += 4;
  for (; n != 0; --n, ++p) crc = step(crc, *p);
  return crc;
}

std::uint16_t crc16(Bytes data) { return crc16_update(CRC16_PRESET, data); }

bool crc16_matches(Bytes data_then_check) {
  if (data_then_check.size() < 2) return false;
  const std::size_t n = data_then_check.size() - 2;
  return crc16(data_then_check.first(n)) == load_le16(data_then_check.data() + n);
}

}  // namespace kavesh
