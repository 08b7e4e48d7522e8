// The parts of the exchange and the operations that need no network: the
// fragment layout, the result table, the password rule and the GUID item.
#include <gtest/gtest.h>

#include "envdata/crc16.h"
#include "kavesh/env_item.h"
#include "operations/device_operations.h"
#include "operations/exchange.h"
#include "tests/operations/result_codes.h"

using namespace kavesh::detail;

namespace kavesh {
namespace {

// Builds a request of a header and a payload of one repeated byte. The flag, sequence and check
// are set to recognisable values so that a test can see them carried into each fragment.
std::vector<std::uint8_t> request_of(std::size_t payload_size) {
  std::vector<std::uint8_t> request(FRAME_HEADER_SIZE + payload_size, 0x5A);
  FrameHeader h{};
  h.magic = FRAME_MAGIC;
  h.flags = FLAG_ENCIPHERED;
  h.sequence = 77;
  h.check = 0xBEEF;
  encode_header(h, request.data());
  return request;
}

TEST(RequestDatagrams, FragmentLayouts) {
  struct Case {
    std::size_t payload;
    std::vector<std::size_t> sizes;
  };
  // A datagram of 1460 bytes is a 32-byte header and 1428 of payload. 3000 splits into 1428, 1428
  // and 144, the last sent as 176; 2856 is exactly two full ones and must not leave an empty
  // third.
  for (const Case& c : {Case{3000, {1460, 1460, 176}}, Case{2856, {1460, 1460}}, Case{5000, {1460, 1460, 1460, 748}},
                        Case{100, {132}}}) {
    SCOPED_TRACE(c.payload);
    const auto datagrams = request_datagrams(request_of(c.payload), true);
    ASSERT_EQ(datagrams.size(), c.sizes.size());
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
      const FrameHeader h = decode_header(datagrams[i]);
      EXPECT_EQ(datagrams[i].size(), c.sizes[i]);
      // Offsets count payload without headers: 0, 1428, 2856.
      EXPECT_EQ(h.fragment_offset, i * FRAGMENT_PAYLOAD);
      EXPECT_EQ((h.flags & FLAG_MORE_FRAGMENTS) != 0, i + 1 < datagrams.size());
      EXPECT_TRUE(h.flags & FLAG_ENCIPHERED);
      EXPECT_EQ(h.sequence, 77);
      EXPECT_EQ(h.check, 0xBEEF);
    }
  }
  EXPECT_EQ(request_datagrams(request_of(3000), false).size(), 1u);
  EXPECT_EQ(request_datagrams(request_of(3000), false)[0].size(), 3032u);
}

TEST(DeviceResultCode, Table) {
  for (const auto& [result, code] : test::RESULT_CODES) EXPECT_EQ(device_result_code(static_cast<std::uint8_t>(result)), code);
}

TEST(PasswordRule, LengthsAndPlacement) {
  // No password and an empty one both give a buffer of zeros, not a refusal. Otherwise 4 to 8
  // characters are accepted: 3 and 9 fail, and 8 leaves two zeros in the ten bytes.
  EXPECT_EQ(password_buffer(nullptr), PasswordBuffer{});
  EXPECT_EQ(password_buffer(""), PasswordBuffer{});
  for (const char* bad : {"a", "abc", "123456789", "much-too-long-password"}) EXPECT_FALSE(password_buffer(bad)) << bad;
  EXPECT_EQ(password_buffer("abcd"), (PasswordBuffer{'a', 'b', 'c', 'd'}));
  EXPECT_EQ(password_buffer("12345678"), (PasswordBuffer{'1', '2', '3', '4', '5', '6', '7', '8', 0, 0}));
}

TEST(GuidItem, TenBytesOfAFreshGuidAsItem10) {
  std::array<std::uint8_t, 16> a{}, b{};
  ASSERT_TRUE(guid_item(a));
  ASSERT_TRUE(guid_item(b));
  EXPECT_EQ(a[0], 10);
  EXPECT_EQ(a[1], 0);
  // The length field counts the whole 16-byte item, not just its ten bytes of value.
  EXPECT_EQ(load_le16(&a[2]), 16);
  EXPECT_TRUE(item_check_ok(a, 14));
  EXPECT_EQ(a[12] & 0xC0, 0x80) << "the variant bits of the GUID's last field";
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace kavesh
