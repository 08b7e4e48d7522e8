// SHA-1 compression with the x86 SHA extensions. Built for every x86-64
// target; used only after the processor says it has them.
#include "envdata/sha1.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

#include <utility>

namespace kavesh {
namespace {

#define KAVESH_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

struct Lanes {
  __m128i abcd;
  __m128i e[2];
  __m128i msg[4];
};

// Four rounds. Group G uses message register G % 4, updates the schedule of
// the next registers, and alternates the two E registers.
// Without a block (null) the message registers were filled beforehand.
template <int G>
KAVESH_SHA_TARGET inline void four_rounds(Lanes& s, const std::uint8_t* block, __m128i byte_swap) {
  constexpr int cur = G % 2;
  constexpr int m = G % 4;
  if (G < 4 && block) {
    s.msg[m] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * G)), byte_swap);
  }
  if constexpr (G == 0) {
    s.e[cur] = _mm_add_epi32(s.e[cur], s.msg[m]);
  } else {
    s.e[cur] = _mm_sha1nexte_epu32(s.e[cur], s.msg[m]);
  }
  s.e[1 - cur] = s.abcd;
  if constexpr (G >= 3 && G <= 18) s.msg[(G + 1) % 4] = _mm_sha1msg2_epu32(s.msg[(G + 1) % 4], s.msg[m]);
  s.abcd = _mm_sha1rnds4_epu32(s.abcd, s.e[cur], G / 5);
  if constexpr (G >= 1 && G <= 16) s.msg[(G + 3) % 4] = _mm_sha1msg1_epu32(s.msg[(G + 3) % 4], s.msg[m]);
  if constexpr (G >= 2 && G <= 17) s.msg[(G + 2) % 4] = _mm_xor_si128(s.msg[(G + 2) % 4], s.msg[m]);
}

template <int... G>
KAVESH_SHA_TARGET inline void eighty_rounds(Lanes& s, const std::uint8_t* block, __m128i byte_swap,
                                            std::integer_sequence<int, G...>) {
  (four_rounds<G>(s, block, byte_swap), ...);
}

KAVESH_SHA_TARGET void compress_shani(Sha1State& state, const std::uint8_t* blocks, std::size_t block_count) {
  const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  Lanes s{};
  s.abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state.data())), 0x1B);
  s.e[0] = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (std::size_t i = 0; i < block_count; ++i) {
    const __m128i abcd_saved = s.abcd;
    const __m128i e_saved = s.e[0];
    eighty_rounds(s, blocks + i * SHA1_BLOCK_SIZE, byte_swap, std::make_integer_sequence<int, 20>{});
    s.e[0] = _mm_sha1nexte_epu32(s.e[0], e_saved);
    s.abcd = _mm_add_epi32(s.abcd, abcd_saved);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state.data()), _mm_shuffle_epi32(s.abcd, 0x1B));
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(s.e[0], 3));
}

KAVESH_SHA_TARGET void compress_digest_shani(Sha1State& state, const Sha1State& digest) {
  Lanes s{};
  s.abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state.data())), 0x1B);
  s.e[0] = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  const __m128i abcd_saved = s.abcd;
  const __m128i e_saved = s.e[0];
  // The registers as a byte-swapped load of the block would leave them.
  auto word = [](std::uint32_t w) { return static_cast<int>(w); };
  s.msg[0] = _mm_set_epi32(word(digest[0]), word(digest[1]), word(digest[2]), word(digest[3]));
  s.msg[1] = _mm_set_epi32(word(digest[4]), word(0x80000000u), 0, 0);
  s.msg[2] = _mm_setzero_si128();
  s.msg[3] = _mm_set_epi32(0, 0, 0, word(8 * (SHA1_BLOCK_SIZE + SHA1_DIGEST_SIZE)));
  eighty_rounds(s, nullptr, __m128i{}, std::make_integer_sequence<int, 20>{});
  s.e[0] = _mm_sha1nexte_epu32(s.e[0], e_saved);
  s.abcd = _mm_add_epi32(s.abcd, abcd_saved);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state.data()), _mm_shuffle_epi32(s.abcd, 0x1B));
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(s.e[0], 3));
}

bool processor_has_sha() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  const bool sha = (b >> 29) & 1u;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = (c >> 9) & 1u;
  const bool sse41 = (c >> 19) & 1u;
  return sha && ssse3 && sse41;
}

}  // namespace

Sha1Compress sha1_compress_accelerated() { return processor_has_sha() ? &compress_shani : nullptr; }

Sha1CompressDigest sha1_compress_digest_accelerated() {
  return processor_has_sha() ? &compress_digest_shani : nullptr;
}

}  // namespace kavesh

#else

namespace kavesh {
Sha1Compress sha1_compress_accelerated() { return nullptr; }
Sha1CompressDigest sha1_compress_digest_accelerated() { return nullptr; }
}  // namespace kavesh

#endif
