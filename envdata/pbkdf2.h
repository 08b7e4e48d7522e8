#pragma once
// HMAC-SHA-1 (RFC 2104) and PBKDF2 (RFC 8018) over it: the wireless group's
// passphrase-to-key mapping.

#include <cstdint>

#include "kavesh/bytes.h"
#include "envdata/sha1.h"

namespace kavesh {

// HMAC-SHA-1 with the inner and outer pad states computed once for a key.
class HmacSha1 {
 public:
  HmacSha1(Bytes key, Sha1Compress compress = sha1_compress_best());
  Sha1Digest mac(Bytes message) const;
  // HMAC of a message of exactly one digest, the inner loop of PBKDF2: two
  // digest-block compressions, with the message and the result as hash
  // state words, so that the rounds never leave the words.
  Sha1State mac_of_state(const Sha1State& message) const;

 private:
  Sha1Compress compress_;
  Sha1CompressDigest compress_digest_;
  Sha1State inner_{};
  Sha1State outer_{};
};

// Writes out.size() bytes of PBKDF2-HMAC-SHA-1.
void pbkdf2_hmac_sha1(Bytes password, Bytes salt, std::uint32_t iterations, MutableBytes out,
                      Sha1Compress compress = sha1_compress_best());

}  // namespace kavesh
