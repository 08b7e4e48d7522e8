#pragma once
// SHA-1 (FIPS 180-4), used only through HMAC and PBKDF2 for the wireless key.
// The compression function has a portable form and, where the processor has
// the SHA extensions, an accelerated one chosen at run time.

#include <array>
#include <cstdint>

#include "kavesh/bytes.h"

namespace kavesh {

inline constexpr std::size_t SHA1_BLOCK_SIZE = 64;
inline constexpr std::size_t SHA1_DIGEST_SIZE = 20;

using Sha1State = std::array<std::uint32_t, 5>;
using Sha1Digest = std::array<std::uint8_t, SHA1_DIGEST_SIZE>;
// Folds `block_count` consecutive 64-byte blocks into `state`.
using Sha1Compress = void (*)(Sha1State& state, const std::uint8_t* blocks, std::size_t block_count);

// Folds in the last block of a hash of one 64-byte block and a 20-byte
// digest, given as the digest's state words: the block is those words, the
// 0x80 marker, zeros and the bit length of 84 bytes. PBKDF2's rounds hash
// nothing else; the words never become bytes.
using Sha1CompressDigest = void (*)(Sha1State& state, const Sha1State& digest);

inline constexpr Sha1State SHA1_INITIAL_STATE = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu,
                                                 0x10325476u, 0xC3D2E1F0u};

void sha1_compress_portable(Sha1State& state, const std::uint8_t* blocks, std::size_t block_count);
// Null when the processor lacks the SHA extensions.
Sha1Compress sha1_compress_accelerated();
// The fastest form this processor runs.
Sha1Compress sha1_compress_best();
// The digest-block form that goes with a compression function: the
// accelerated one with the accelerated, else the portable one.
Sha1CompressDigest sha1_compress_digest_for(Sha1Compress compress);
void sha1_compress_digest_portable(Sha1State& state, const Sha1State& digest);
// Null when the processor lacks the SHA extensions.
Sha1CompressDigest sha1_compress_digest_accelerated();

Sha1Digest sha1_digest_of(const Sha1State& state);

// Streaming SHA-1 over messages of any length.
class Sha1 {
 public:
  explicit Sha1(Sha1Compress compress = sha1_compress_best()) : compress_(compress) {}
  // Continues from a state that has already taken in `hashed_blocks` blocks.
  Sha1(const Sha1State& state, std::uint64_t hashed_blocks, Sha1Compress compress)
      : compress_(compress), state_(state), total_size_(hashed_blocks * SHA1_BLOCK_SIZE) {}
  void update(Bytes data);
  Sha1Digest finish();

 private:
  Sha1Compress compress_;
  Sha1State state_ = SHA1_INITIAL_STATE;
  std::array<std::uint8_t, SHA1_BLOCK_SIZE> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t total_size_ = 0;
};

}  // namespace kavesh
