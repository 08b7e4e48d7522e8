// CRC-16/AUG-CCITT and RC4 under the key base.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <random>

#include "envdata/crc16.h"
#include "kavesh/key_base.h"
#include "envdata/rc4.h"
#include "tests/envdata/test_support.h"

namespace kavesh {
namespace {

using test::from_hex;
using test::text_bytes;
using test::to_hex;

// The shift-register form: a 32-bit register preset 0xFFFF0000, each byte
// added shifted by 8, eight division steps per byte, sixteen more at the end.
std::uint16_t crc16_register_form(Bytes data) {
  // The upper half holds the running remainder and the lower half the bits still waiting to enter
  // it.
  std::uint32_t reg = 0xFFFF0000u;
  auto steps = [&](int n) {
    for (int k = 0; k < n; ++k) {
      // The test looks at the bit about to be shifted out. The XOR comes before the shift, so the
      // polynomial 0x1021 is applied one place low: 0x1021 << 15 is 0x08108000, and the shift
      // moves it into the upper half.
      if (reg & 0x80000000u) reg ^= 0x08108000u;
      reg <<= 1;
    }
  };
  for (const std::uint8_t b : data) {
    // The addition never carries: eight shifts have emptied bits 8 to 15 before the next byte
    // lands there.
    reg += static_cast<std::uint32_t>(b) << 8;
    steps(8);
  }
  // A byte enters below the upper half, so the last one still needs sixteen steps to be divided
  // out completely.
  steps(16);
  return static_cast<std::uint16_t>(reg >> 16);
}

TEST(Crc16, CatalogueValues) {
  EXPECT_EQ(crc16(text_bytes("123456789")), 0xE5CC);  // CRC-16/AUG-CCITT check value
  // Empty input does not give 0xFFFF, because the preset itself still passes through the sixteen
  // closing steps.
  EXPECT_EQ(crc16({}), 0x1D0F);
  EXPECT_EQ(crc16(text_bytes("abc")), 0x8CDA);
}

TEST(Crc16, AgreesWithTheRegisterFormAtEveryLengthAndSplit) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::uint8_t> data(10000);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  for (const std::size_t n : {0, 1, 2, 7, 8, 9, 15, 16, 17, 63, 64, 65, 1000, 10000}) {
    SCOPED_TRACE(n);
    const Bytes part = Bytes(data).first(n);
    EXPECT_EQ(crc16(part), crc16_register_form(part));
    // The head's CRC is the start value for the tail, which works because no final transformation
    // is applied. Length 1000 splits into 333 and 667; lengths 0, 1 and 2 have an empty head and
    // so start from 0x1D0F.
    const std::size_t split = n / 3;
    EXPECT_EQ(crc16_update(crc16(part.first(split)), part.subspan(split)), crc16(part));
  }
}

TEST(Crc16, TablesAndCarryLessFoldingAgreeWithTheRegisterForm) {
  std::mt19937 random(11);
  std::vector<std::uint8_t> data(4096);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  const Crc16Fold fold = crc16_fold_accelerated();
  if (!fold) std::printf("this processor has no carry-less multiplication: only the tables are checked\n");
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t n = random() % data.size();
    // The + 1 lets a slice end exactly on the last byte; start + n never exceeds the buffer.
    const std::size_t start = random() % (data.size() - n + 1);
    const auto preset = static_cast<std::uint16_t>(random());
    const Bytes part = Bytes(data).subspan(start, n);  // any alignment
    SCOPED_TRACE(n);
    EXPECT_EQ(crc16_update_portable(preset, part), crc16_update(preset, part));
    // The fold is called only with four or more blocks of 16 bytes.
    if (fold && n >= 64) {
      const std::size_t blocks = n / 16;
      // The fold returns an ordinary CRC state that the tables can carry on from. With n = 100 it
      // takes 6 blocks, 96 bytes, and the tables take the last 4.
      EXPECT_EQ(crc16_update_portable(fold(preset, part.data(), blocks), part.subspan(16 * blocks)),
                crc16_update_portable(preset, part));
    }
  }
  // The loop compares the implementations with each other; this line ties the tables to the
  // independent register form.
  EXPECT_EQ(crc16_update_portable(CRC16_PRESET, Bytes(data)), crc16_register_form(Bytes(data)));
}

TEST(Crc16, MatchesFindsTheStoredCheckAndEveryFlippedBit) {
  std::vector<std::uint8_t> buffer = {'h', 'e', 'l', 'l', 'o', 0, 0};
  const std::uint16_t check = crc16(Bytes(buffer).first(5));
  // The check is stored low byte first, directly after the five bytes it covers.
  buffer[5] = static_cast<std::uint8_t>(check);
  buffer[6] = static_cast<std::uint8_t>(check >> 8);
  EXPECT_TRUE(crc16_matches(buffer));
  // The loop covers all 56 bits, those of the stored check included.
  for (std::size_t bit = 0; bit < buffer.size() * 8; ++bit) {
    auto damaged = buffer;
    damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EXPECT_FALSE(crc16_matches(damaged)) << "bit " << bit;
  }
  // One byte cannot hold a two-byte check, so the answer is false.
  EXPECT_FALSE(crc16_matches(Bytes(buffer).first(1)));
}

// The hex text must not decode to more bytes than the key holds, since the copy has no bound of
// its own. The keys used here are 32 digits, 16 bytes.
Rc4Key key_of(std::string_view hex) {
  Rc4Key key{};
  const auto bytes = from_hex(hex);
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

// RFC 6229, section 2: keystream of the 128-bit keys at the listed offsets.
TEST(Rc4, Rfc6229Keystreams) {
  struct Case {
    const char* key;
    std::size_t offset;
    const char* keystream;
  };
  const Case cases[] = {
      {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
      {"0102030405060708090a0b0c0d0e0f10", 240, "065902e4b620f6cc36c8589f66432f2b"},
      {"0102030405060708090a0b0c0d0e0f10", 256, "d39d566bc6bce3010768151549f3873f"},
      {"0102030405060708090a0b0c0d0e0f10", 496, "b6d1e6c4a5e4771cad79538df295fb11"},
      {"0102030405060708090a0b0c0d0e0f10", 512, "c68c1d5c559a974123df1dbc52a43b89"},
      {"ebb46227c6cc8b37641910833222772a", 0, "720c94b63edf44e131d950ca211a5a30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " at " + std::to_string(c.offset));
    // RC4 XORs its keystream onto the data, so zeros come out as the keystream itself. It cannot
    // be entered midway: for offset 240, 256 bytes are produced and the first 240 ignored.
    std::vector<std::uint8_t> stream(c.offset + 16, 0);
    rc4_apply_with_key(key_of(c.key), stream, stream);
    EXPECT_EQ(to_hex(Bytes(stream).subspan(c.offset)), c.keystream);
  }
}

TEST(Rc4, KeyIsTheKeyBaseThenTheKeyWordLowByteFirst) {
  ASSERT_EQ(configure_key_base("000102030405060708090a0b0c0d"), "");
  EXPECT_EQ(to_hex(rc4_key_for(0xBEEF).value()), "000102030405060708090a0b0c0defbe");
  // The key base is shared by the whole process, so the usual one is put back for the tests that
  // follow.
  ASSERT_EQ(configure_key_base(), "");
}

TEST(Rc4, RoundTripsUnderTheKeyBaseAndKeyWordsGiveDistinctStreams) {
  const std::vector<std::uint8_t> plain = test::pattern(300);
  std::vector<std::uint8_t> a(plain.size()), b(plain.size());
  ASSERT_TRUE(rc4_apply(0x1234, plain, a));
  // The two key words differ in a single bit, yet must give different streams.
  ASSERT_TRUE(rc4_apply(0x1235, plain, b));
  EXPECT_NE(a, plain);
  EXPECT_NE(a, b);
  // Enciphering and deciphering are the same XOR, so a second pass under the same key word
  // restores the text.
  ASSERT_TRUE(rc4_apply(0x1234, a, a));  // in place
  EXPECT_EQ(a, plain);
}

class KeyBaseSetting : public ::testing::Test {
 protected:
  void TearDown() override {
    // The variable must go first, because configure_key_base reads it; in the other order the
    // test's key base would stay in force for later tests.
    test::unset_variable(KEY_BASE_VARIABLE);
    configure_key_base();
  }
};

TEST_F(KeyBaseSetting, EnvironmentOverridesTheBuildDefault) {
  ASSERT_EQ(configure_key_base(), "");
  const Rc4Key build_default = rc4_key_for(0).value();
  test::set_variable(KEY_BASE_VARIABLE, "FFEEDDCCBBAA99887766554433FF");
  ASSERT_EQ(configure_key_base(), "");
  // The first 14 bytes are the key base; the two after them are the key word.
  EXPECT_EQ(to_hex(Bytes(rc4_key_for(0).value()).first(14)), "ffeeddccbbaa99887766554433ff");
  EXPECT_NE(rc4_key_for(0), build_default);
}

TEST_F(KeyBaseSetting, MalformedValuesAreRefusedByNameWithoutShowingThem) {
  const Rc4Key before = rc4_key_for(0).value();
  // In order: 13 bytes, 15 bytes, two characters that are not hex digits, and the right 28 digits
  // followed by a space.
  std::vector<const char*> malformed = {"4B617665736844656661756C74", "4B617665736844656661756C742100",
                                        "4B617665736844656661756C74ZZ", "4B617665736844656661756C7421 "};
  for (const char* bad : malformed) {
    SCOPED_TRACE(bad);
    test::set_variable(KEY_BASE_VARIABLE, bad);
    const std::string error = configure_key_base();
    EXPECT_NE(error.find("KAVESH_KEY_BASE"), std::string::npos) << error;
    // Each malformed value starts with these digits, so finding them would mean the message quoted
    // it.
    EXPECT_EQ(error.find("4B6176"), std::string::npos) << "the value must not be shown";
    EXPECT_EQ(rc4_key_for(0), before) << "a refused value changes nothing";
  }
  // A value passed directly is reported under the name given with it, not under the variable's.
  const std::string explicit_error = configure_key_base("12", "--key-base");
  EXPECT_NE(explicit_error.find("--key-base"), std::string::npos);
}

TEST_F(KeyBaseSetting, AnEmptyValueIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows holds no empty environment variable: setting one removes it";
#endif
  test::set_variable(KEY_BASE_VARIABLE, "");
  // Set but empty is an error, unlike unset, which falls back to the build default.
  EXPECT_NE(configure_key_base().find("KAVESH_KEY_BASE"), std::string::npos);
}

}  // namespace
}  // namespace kavesh
