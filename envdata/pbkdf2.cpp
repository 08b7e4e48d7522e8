#include "envdata/pbkdf2.h"

#include <array>
#include <vector>

namespace kavesh {
namespace {

using Block = std::array<std::uint8_t, SHA1_BLOCK_SIZE>;

Sha1State state_after_pad(const Block& key_block, std::uint8_t pad, Sha1Compress compress) {
  Block padded{};
  for (std::size_t i = 0; i < padded.size(); ++i) padded[i] = static_cast<std::uint8_t>(key_block[i] ^ pad);
  Sha1State state = SHA1_INITIAL_STATE;
  compress(state, padded.data(), 1);
  return state;
}

// The last block of a hash whose message is one pad block and a 20-byte
// digest: the digest, the 0x80 marker, zeros and the bit length of 84 bytes.
Block digest_block(const Sha1Digest& digest) {
  Block block{};
  std::copy(digest.begin(), digest.end(), block.begin());
  block[SHA1_DIGEST_SIZE] = 0x80;
  constexpr std::uint32_t bits = 8 * (SHA1_BLOCK_SIZE + SHA1_DIGEST_SIZE);
  block[62] = static_cast<std::uint8_t>(bits >> 8);
  block[63] = static_cast<std::uint8_t>(bits);
  return block;
}

}  // namespace

HmacSha1::HmacSha1(Bytes key, Sha1Compress compress)
    : compress_(compress), compress_digest_(sha1_compress_digest_for(compress)) {
  Block key_block{};
  if (key.size() > SHA1_BLOCK_SIZE) {
    Sha1 hash(compress);
    hash.update(key);
    const Sha1Digest digest = hash.finish();
    std::copy(digest.begin(), digest.end(), key_block.begin());
  } else if (!key.empty()) {
    std::memcpy(key_block.data(), key.data(), key.size());
  }
  inner_ = state_after_pad(key_block, 0x36, compress);
  outer_ = state_after_pad(key_block, 0x5C, compress);
}

Sha1Digest HmacSha1::mac(Bytes message) const {
  Sha1 inner(inner_, 1, compress_);
  inner.update(message);
  Sha1State outer = outer_;
  const Block block = digest_block(inner.finish());
  compress_(outer, block.data(), 1);
  return sha1_digest_of(outer);
}

Sha1State HmacSha1::mac_of_state(const Sha1State& message) const {
  Sha1State inner = inner_;
  compress_digest_(inner, message);
  Sha1State outer = outer_;
  compress_digest_(outer, inner);
  return outer;
}

void pbkdf2_hmac_sha1(Bytes password, Bytes salt, std::uint32_t iterations, MutableBytes out,
                      Sha1Compress compress) {
  const HmacSha1 hmac(password, compress);
  // The first message of each output block is the salt and the block number,
  // a 32-bit big-endian integer counting from 1.
  std::vector<std::uint8_t> message(salt.begin(), salt.end());
  message.resize(salt.size() + 4);
  std::uint8_t* number = message.data() + salt.size();
  for (std::uint32_t block_number = 1; !out.empty(); ++block_number) {
    for (int b = 0; b < 4; ++b) number[b] = static_cast<std::uint8_t>(block_number >> (24 - 8 * b));
    const Sha1Digest first = hmac.mac(message);
    // The rounds run on state words; XOR of the words is XOR of the digests.
    Sha1State u{};
    for (std::size_t k = 0; k < u.size(); ++k)
      u[k] = std::uint32_t{first[4 * k]} << 24 | std::uint32_t{first[4 * k + 1]} << 16 |
             std::uint32_t{first[4 * k + 2]} << 8 | first[4 * k + 3];
    Sha1State sum = u;
    for (std::uint32_t i = 1; i < iterations; ++i) {
      u = hmac.mac_of_state(u);
      for (std::size_t k = 0; k < sum.size(); ++k) sum[k] ^= u[k];
    }
    const Sha1Digest t = sha1_digest_of(sum);
    const std::size_t n = std::min(out.size(), t.size());
    std::copy_n(t.begin(), n, out.begin());
    out = out.subspan(n);
  }
}

}  // namespace kavesh
