#include "envdata/sha1.h"

#include <algorithm>
#include <bit>

namespace kavesh {
namespace {

std::uint32_t load_be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

void compress_words(Sha1State& h, std::array<std::uint32_t, 80>& w) {
  for (int t = 16; t < 80; ++t) w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int t = 0; t < 80; ++t) {
    std::uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const std::uint32_t temp = std::rotl(a, 5) + f + e + k + w[t];
    e = d;
    d = c;
    c = std::rotl(b, 30);
    b = a;
    a = temp;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

void compress_one(Sha1State& h, const std::uint8_t* block) {
  std::array<std::uint32_t, 80> w{};
  for (int t = 0; t < 16; ++t) w[t] = load_be32(block + 4 * t);
  compress_words(h, w);
}

}  // namespace

void sha1_compress_portable(Sha1State& state, const std::uint8_t* blocks, std::size_t block_count) {
  for (std::size_t i = 0; i < block_count; ++i) compress_one(state, blocks + i * SHA1_BLOCK_SIZE);
}

void sha1_compress_digest_portable(Sha1State& state, const Sha1State& digest) {
  std::array<std::uint32_t, 80> w{};
  std::copy(digest.begin(), digest.end(), w.begin());
  w[5] = 0x80000000u;
  w[15] = 8 * (SHA1_BLOCK_SIZE + SHA1_DIGEST_SIZE);
  compress_words(state, w);
}

Sha1CompressDigest sha1_compress_digest_for(Sha1Compress compress) {
  if (compress != nullptr && compress == sha1_compress_accelerated()) return sha1_compress_digest_accelerated();
  return &sha1_compress_digest_portable;
}

Sha1Compress sha1_compress_best() {
  static const Sha1Compress best = [] {
    const Sha1Compress fast = sha1_compress_accelerated();
    return fast ? fast : &sha1_compress_portable;
  }();
  return best;
}

Sha1Digest sha1_digest_of(const Sha1State& state) {
  Sha1Digest out{};
  for (std::size_t i = 0; i < state.size(); ++i)
    for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<std::uint8_t>(state[i] >> (24 - 8 * b));
  return out;
}

void Sha1::update(Bytes data) {
  total_size_ += data.size();
  std::size_t used = 0;
  if (pending_size_ != 0) {
    used = std::min(data.size(), SHA1_BLOCK_SIZE - pending_size_);
    std::memcpy(pending_.data() + pending_size_, data.data(), used);
    pending_size_ += used;
    if (pending_size_ < SHA1_BLOCK_SIZE) return;
    compress_(state_, pending_.data(), 1);
    pending_size_ = 0;
  }
  const std::size_t whole = (data.size() - used) / SHA1_BLOCK_SIZE;
  if (whole != 0) compress_(state_, data.data() + used, whole);
  used += whole * SHA1_BLOCK_SIZE;
  pending_size_ = data.size() - used;
  if (pending_size_ != 0) std::memcpy(pending_.data(), data.data() + used, pending_size_);
}

Sha1Digest Sha1::finish() {
  const std::uint64_t bit_length = total_size_ * 8;
  const std::uint8_t marker = 0x80;
  update({&marker, 1});
  const std::uint8_t zero = 0;
  while (pending_size_ != SHA1_BLOCK_SIZE - 8) update({&zero, 1});
  std::array<std::uint8_t, 8> length{};
  for (int b = 0; b < 8; ++b) length[b] = static_cast<std::uint8_t>(bit_length >> (56 - 8 * b));
  update(length);
  return sha1_digest_of(state_);
}

}  // namespace kavesh
