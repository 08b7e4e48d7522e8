#pragma once
// Little-endian loads and stores and raw-byte views of fixed-layout values.
// Every multi-byte integer in items, frames and files is little-endian; these
// helpers keep that explicit instead of overlaying structs on foreign bytes.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

namespace kavesh {

static_assert(std::endian::native == std::endian::little,
              "record fields are held as the wire holds them: little-endian hosts only");

using Bytes = std::span<const std::uint8_t>;
using MutableBytes = std::span<std::uint8_t>;

inline std::uint16_t load_le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t load_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void store_le16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void store_le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The bytes of a trivially copyable value, for fields that travel byte for byte.
template <class T>
MutableBytes bytes_of(T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  return {reinterpret_cast<std::uint8_t*>(&value), sizeof(T)};
}

template <class T>
Bytes bytes_of(const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  return {reinterpret_cast<const std::uint8_t*>(&value), sizeof(T)};
}

// Copies as much of `source` as fits into `target` and zero-fills the rest:
// a short value is completed with zeros, a long one is cut to the field.
inline void fill_from(MutableBytes target, Bytes source) {
  const std::size_t n = std::min(target.size(), source.size());
  if (n != 0) std::memcpy(target.data(), source.data(), n);
  std::fill(target.begin() + static_cast<std::ptrdiff_t>(n), target.end(), std::uint8_t{0});
}

// Two lower-case hex digits per byte.
inline std::string hex_text(Bytes bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out += DIGITS[b >> 4];
    out += DIGITS[b & 15];
  }
  return out;
}

// Length of a NUL-padded text field: up to its first NUL, or the whole field.
inline std::size_t text_length(Bytes field) {
  const auto nul = std::find(field.begin(), field.end(), std::uint8_t{0});
  return static_cast<std::size_t>(nul - field.begin());
}

}  // namespace kavesh
