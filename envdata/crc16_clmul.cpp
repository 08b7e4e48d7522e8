// CRC-16 folding with carry-less multiplication (PCLMULQDQ). Built for every
// x86-64 target; used only after the processor says it has the instruction.
//
// The message, read most significant bit first, is a polynomial M(x); the
// register's value after it is M'(x)·x^16 mod P(x), where M' is M with the
// register's previous value added to its first sixteen bits. Folding keeps a
// 128-bit value congruent to M' modulo P: a value A followed by a block B is
// A·x^128 + B = A_hi·x^192 + A_lo·x^128 + B, and x^192 and x^128 reduce to
// sixteen-bit constants. Eight such values fold 128 bytes at a time; at the
// end they are joined and the last 16 bytes go through the table path.
#include "envdata/crc16.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
// GCC 12 warns falsely inside its own AVX-512 header (a "maybe
// uninitialized" local of an intrinsic this file does not even use) once it
// optimises; the warning is silenced for that header alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

namespace kavesh {
namespace {

#define KAVESH_CLMUL_TARGET __attribute__((target("pclmul,sse4.1,ssse3")))

constexpr std::uint32_t POLY_FULL = 0x11021;

// x^k mod P, a polynomial of degree below 16.
constexpr std::uint64_t x_pow_mod(unsigned k) {
  std::uint32_t r = 1;
  for (unsigned i = 0; i < k; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= POLY_FULL;
  }
  return r;
}

// Eight values fold side by side: the multiplier's latency is hidden.
constexpr std::size_t LANES = 8;
// Shifting by one block (128 bits) and by a block per lane.
constexpr std::uint64_t K128 = x_pow_mod(128), K192 = x_pow_mod(192);
constexpr std::uint64_t K_LANES = x_pow_mod(128 * LANES), K_LANES_HI = x_pow_mod(128 * LANES + 64);

KAVESH_CLMUL_TARGET inline __m128i load_block(const std::uint8_t* p) {
  // Byte 0 of the message is the most significant: the register holds it reversed.
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

// A·x^(shift) reduced to 128 bits: A_hi·(x^(shift+64) mod P) + A_lo·(x^shift mod P).
KAVESH_CLMUL_TARGET inline __m128i shift_up(__m128i a, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(a, constants, 0x11), _mm_clmulepi64_si128(a, constants, 0x00));
}

// The register after a 128-bit value congruent to the message: its sixteen
// bytes, most significant first, through the tables.
KAVESH_CLMUL_TARGET std::uint16_t finish(__m128i joined) {
  alignas(16) std::uint8_t last[16];
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  _mm_store_si128(reinterpret_cast<__m128i*>(last), _mm_shuffle_epi8(joined, reverse));
  return crc16_update_portable(0, Bytes(last, 16));
}

KAVESH_CLMUL_TARGET std::uint16_t fold_blocks(std::uint16_t crc, const std::uint8_t* p, std::size_t blocks) {
  const __m128i by_one = _mm_set_epi64x(static_cast<long long>(K192), static_cast<long long>(K128));
  const __m128i by_lanes = _mm_set_epi64x(static_cast<long long>(K_LANES_HI), static_cast<long long>(K_LANES));
  // The register meets the first sixteen bits of the message.
  const __m128i preset = _mm_set_epi64x(static_cast<long long>(std::uint64_t{crc} << 48), 0);
  if (blocks < LANES) {
    __m128i joined = _mm_xor_si128(load_block(p), preset);
    for (std::size_t done = 1; done < blocks; ++done)
      joined = _mm_xor_si128(shift_up(joined, by_one), load_block(p + 16 * done));
    return finish(joined);
  }
  __m128i acc[LANES];
  for (std::size_t j = 0; j < LANES; ++j) acc[j] = load_block(p + 16 * j);
  acc[0] = _mm_xor_si128(acc[0], preset);
  std::size_t done = LANES;
  for (; done + LANES <= blocks; done += LANES)
    for (std::size_t j = 0; j < LANES; ++j)
      acc[j] = _mm_xor_si128(shift_up(acc[j], by_lanes), load_block(p + 16 * (done + j)));
  __m128i joined = acc[0];
  for (std::size_t j = 1; j < LANES; ++j) joined = _mm_xor_si128(shift_up(joined, by_one), acc[j]);
  for (; done < blocks; ++done) joined = _mm_xor_si128(shift_up(joined, by_one), load_block(p + 16 * done));
  return finish(joined);
}

// The same with 512-bit carry-less multiplication: four blocks a register,
// sixteen blocks (256 bytes) a step. Joined block by block at the end.
#define KAVESH_VPCLMUL_TARGET __attribute__((target("vpclmulqdq,avx512f,avx512bw,pclmul,sse4.1,ssse3")))
constexpr std::size_t WIDE_BLOCKS = 16;
constexpr std::uint64_t K_WIDE = x_pow_mod(128 * WIDE_BLOCKS), K_WIDE_HI = x_pow_mod(128 * WIDE_BLOCKS + 64);

KAVESH_VPCLMUL_TARGET inline __m512i load_four(const std::uint8_t* p) {
  const __m512i reverse = _mm512_broadcast_i32x4(_mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
  return _mm512_shuffle_epi8(_mm512_loadu_si512(p), reverse);
}

KAVESH_VPCLMUL_TARGET std::uint16_t fold_blocks_wide(std::uint16_t crc, const std::uint8_t* p, std::size_t blocks) {
  if (blocks < 2 * WIDE_BLOCKS) return fold_blocks(crc, p, blocks);
  const __m512i by_wide = _mm512_broadcast_i32x4(
      _mm_set_epi64x(static_cast<long long>(K_WIDE_HI), static_cast<long long>(K_WIDE)));
  const __m512i preset = _mm512_set_epi64(0, 0, 0, 0, 0, 0, static_cast<long long>(std::uint64_t{crc} << 48), 0);
  __m512i acc[4];
  for (std::size_t j = 0; j < 4; ++j) acc[j] = load_four(p + 64 * j);
  acc[0] = _mm512_xor_si512(acc[0], preset);
  std::size_t done = WIDE_BLOCKS;
  for (; done + WIDE_BLOCKS <= blocks; done += WIDE_BLOCKS)
    for (std::size_t j = 0; j < 4; ++j) {
      const __m512i shifted = _mm512_xor_si512(_mm512_clmulepi64_epi128(acc[j], by_wide, 0x11),
                                               _mm512_clmulepi64_epi128(acc[j], by_wide, 0x00));
      acc[j] = _mm512_xor_si512(shifted, load_four(p + 16 * done + 64 * j));
    }
  const __m128i by_one = _mm_set_epi64x(static_cast<long long>(K192), static_cast<long long>(K128));
  alignas(64) __m128i lanes[WIDE_BLOCKS];
  for (std::size_t j = 0; j < 4; ++j) _mm512_store_si512(&lanes[4 * j], acc[j]);
  __m128i joined = lanes[0];
  for (std::size_t j = 1; j < WIDE_BLOCKS; ++j) joined = _mm_xor_si128(shift_up(joined, by_one), lanes[j]);
  for (; done < blocks; ++done) joined = _mm_xor_si128(shift_up(joined, by_one), load_block(p + 16 * done));
  return finish(joined);
}

bool processor_has_wide_clmul() {
  return __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512f");
}

bool processor_has_clmul() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (c & bit_PCLMUL) && (c & bit_SSE4_1) && (c & bit_SSSE3);
}

}  // namespace

Crc16Fold crc16_fold_accelerated() {
  static const Crc16Fold fold = processor_has_wide_clmul() ? &fold_blocks_wide
                                : processor_has_clmul()    ? &fold_blocks
                                                           : nullptr;
  return fold;
}

}  // namespace kavesh
#else
namespace kavesh {
Crc16Fold crc16_fold_accelerated() { return nullptr; }
}  // namespace kavesh
#endif
