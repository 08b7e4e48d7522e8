// SHA-1, HMAC-SHA-1, PBKDF2 and the wireless key against published vectors,
// for the portable and the accelerated compression alike.
#include <gtest/gtest.h>

#include <string>

#include "kavesh/env_writer.h"
#include "envdata/pbkdf2.h"
#include "envdata/sha1.h"
#include "tests/envdata/test_support.h"

namespace kavesh {
namespace {

using test::from_hex;
using test::text_bytes;
using test::to_hex;

// Checks the hash code from the bottom up: SHA-1, then HMAC over it, then PBKDF2 over HMAC, then
// the wireless key. backends() lists the compression functions, and the first three layers run
// their vectors once per entry, with SCOPED_TRACE naming the one that fails. derive_psk() is given
// no compression function, so its tests use whichever one the library picks.
struct Backend {
  const char* name;
  Sha1Compress compress;
};

std::vector<Backend> backends() {
  std::vector<Backend> out = {{"portable", &sha1_compress_portable}};
  // When there is no accelerated function to use the result is null; the list then holds the
  // portable one alone and the tests still run.
  if (Sha1Compress fast = sha1_compress_accelerated()) out.push_back({"accelerated", fast});
  return out;
}

std::string sha1_hex(Bytes message, Sha1Compress compress) {
  Sha1 hash(compress);
  hash.update(message);
  return to_hex(hash.finish());
}

// FIPS 180 examples and a long message fed in uneven pieces.
TEST(Sha1, PublishedDigests) {
  for (const Backend& b : backends()) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(sha1_hex(text_bytes("abc"), b.compress), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1_hex({}, b.compress), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1_hex(text_bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"), b.compress),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    Sha1 hash(b.compress);
    // 997 is no multiple of the 64-byte block (15 * 64 + 37), so pieces end at shifting places
    // within a block: 37 bytes are left over after the first and 10 after the second.
    const std::string chunk(997, 'a');
    std::size_t fed = 0;
    while (fed < 1000000) {
      const std::size_t n = std::min(chunk.size(), 1000000 - fed);
      hash.update(text_bytes(std::string_view(chunk).substr(0, n)));
      fed += n;
    }
    EXPECT_EQ(to_hex(hash.finish()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  }
}

// The digest-block form, which PBKDF2's rounds use, hashes what SHA-1 of a
// 64-byte block and a 20-byte digest hashes.
TEST(Sha1, DigestBlockFormAgreesWithTheStream) {
  std::vector<std::uint8_t> message(SHA1_BLOCK_SIZE + SHA1_DIGEST_SIZE);
  // Since 37 is odd, no byte value repeats within these 84, so swapped bytes or words would change
  // the input and with it the digest.
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 37 + 11);
  // The digest form takes words, so the last 20 bytes are gathered with the first byte highest,
  // the order in which SHA-1 reads its input.
  Sha1State digest_words{};
  for (std::size_t k = 0; k < digest_words.size(); ++k)
    for (std::size_t b = 0; b < 4; ++b)
      digest_words[k] = digest_words[k] << 8 | message[SHA1_BLOCK_SIZE + 4 * k + b];
  for (const Backend& b : backends()) {
    SCOPED_TRACE(b.name);
    Sha1State state = SHA1_INITIAL_STATE;
    b.compress(state, message.data(), 1);
    // No padding is passed in: the digest form has to supply it for a message of 64 + 20 = 84
    // bytes, or 672 bits, to match the stream's result.
    sha1_compress_digest_for(b.compress)(state, digest_words);
    EXPECT_EQ(to_hex(sha1_digest_of(state)), sha1_hex(message, b.compress));
  }
}

// RFC 2202 cases 1, 2 and 6 (a key longer than a block).
TEST(HmacSha1, Rfc2202) {
  for (const Backend& b : backends()) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(to_hex(HmacSha1(std::vector<std::uint8_t>(20, 0x0b), b.compress).mac(text_bytes("Hi There"))),
              "b617318655057264e28bc0b6fb378c8ef146be00");
    EXPECT_EQ(to_hex(HmacSha1(text_bytes("Jefe"), b.compress).mac(text_bytes("what do ya want for nothing?"))),
              "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(to_hex(HmacSha1(std::vector<std::uint8_t>(80, 0xaa), b.compress)
                         .mac(text_bytes("Test Using Larger Than Block-Size Key - Hash Key First"))),
              "aa4ae5e15272d00e95705637ce8a3b55ed402112");
  }
}

TEST(Pbkdf2, Rfc6070) {
  struct Case {
    // Password and salt are strings with a length because the last case has zero bytes inside,
    // where a C string would end.
    std::string password;
    std::string salt;
    std::uint32_t iterations;
    const char* key;
  };
  const Case cases[] = {
      {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const Backend& b : backends()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(b.name) + " " + c.password + " " + std::to_string(c.iterations));
      // The key length follows from the hex text and decides how many digests are needed: 50
      // digits ask for 25 bytes, one full 20-byte digest and 5 bytes of a second, while 32 digits
      // ask for only 16 bytes of one.
      std::vector<std::uint8_t> key(std::string_view(c.key).size() / 2);
      pbkdf2_hmac_sha1(text_bytes(c.password), text_bytes(c.salt), c.iterations, key, b.compress);
      EXPECT_EQ(to_hex(key), c.key);
    }
  }
}

// Copies at most N characters and leaves the rest zero, so a text of N or more fills the field
// without a terminator.
template <std::size_t N>
Field<N> field_of(std::string_view text) {
  Field<N> field{};
  std::copy_n(text.begin(), std::min(N, text.size()), field.begin());
  return field;
}

// IEEE 802.11i, annex H.4: passphrase-to-PSK mapping.
TEST(DerivePsk, Ieee80211iVectors) {
  struct Case {
    const char* passphrase;
    const char* ssid;
    const char* psk;
  };
  const Case cases[] = {
      {"password", "IEEE", "f4283b8e6940bc1d97d04814799eeff98ed1b904ac01079fbff2591de6862e91"},
      {"ThisIsAPassword", "ThisIsASSID", "0dc6e368c20ad8b091d39484626366da2481302443ee8419b473201c1b64a0b6"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ",
       "becb93866bb8c3832cb777c2f559807c8c59afcb6eae734885001300a981cc62"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.passphrase);
    const auto passphrase = field_of<64>(c.passphrase);
    const auto ssid = field_of<32>(c.ssid);  // the third ssid fills all 32 bytes, no terminator
    Field<32> psk{};
    derive_psk(passphrase, ssid, psk);
    EXPECT_EQ(to_hex(psk), c.psk);
  }
}

// The two fields differ only in the last byte, 'k' against 0, and must still give the same key.
TEST(DerivePsk, UsesOnlyTheFirst63PassphraseCharacters) {
  const std::string long_text(64, 'k');
  Field<32> from_64{}, from_63{};
  derive_psk(field_of<64>(long_text), field_of<32>("net"), from_64);
  derive_psk(field_of<64>(long_text.substr(0, 63)), field_of<32>("net"), from_63);
  EXPECT_EQ(from_64, from_63);
}

}  // namespace
}  // namespace kavesh
