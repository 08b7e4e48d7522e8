// One item of the environment encoding.
#include <gtest/gtest.h>

#include "envdata/crc16.h"
#include "kavesh/env_item.h"
#include "tests/envdata/test_support.h"

namespace kavesh {
namespace {

// Encodes single items into an oversized or undersized buffer and inspects the bytes: type, index,
// length, value, zero padding, then a CRC over everything before it. The buffer is filled with
// 0xEE first, so a write outside the item shows.
TEST(EncodeItem, PadsEveryValueToAMultipleOfFourAndChecksItself) {
  struct Case {
    std::size_t value_length;
    std::size_t item_length;
  };
  // The whole item is rounded up, header and check included: a value of 3 gives 4 + 3 + 2 = 9, so
  // 12, while a value of 2 gives exactly 8.
  for (const Case c : {Case{0, 8}, Case{1, 8}, Case{2, 8}, Case{3, 12}, Case{4, 12}, Case{12, 20}, Case{64, 72}}) {
    SCOPED_TRACE(c.value_length);
    const auto value = test::pattern(c.value_length, 0x41);
    std::vector<std::uint8_t> room(100, 0xEE);
    ASSERT_EQ(encode_item(room, ItemType::text, 9, value), c.item_length);
    EXPECT_EQ(room[0], 7);
    EXPECT_EQ(room[1], 9);
    EXPECT_EQ(load_le16(&room[2]), c.item_length);
    EXPECT_TRUE(std::equal(value.begin(), value.end(), room.begin() + 4));
    // For a value of 3 bytes this covers offsets 7 to 9, between the value and the check.
    for (std::size_t i = 4 + c.value_length; i < c.item_length - 2; ++i) EXPECT_EQ(room[i], 0) << i;
    EXPECT_EQ(load_le16(&room[c.item_length - 2]), crc16(Bytes(room).first(c.item_length - 2)));
    EXPECT_TRUE(item_check_ok(Bytes(room).first(c.item_length), c.item_length - 2));
    EXPECT_EQ(room[c.item_length], 0xEE) << "nothing written past the item";
  }
}

TEST(EncodeItem, RefusesWhatDoesNotFit) {
  std::vector<std::uint8_t> room(11, 0xEE);
  EXPECT_EQ(encode_item(room, ItemType::identity, 0, test::pattern(4)), 0u);  // needs 12
  // A refusal returns 0 and leaves the buffer untouched.
  EXPECT_EQ(room, std::vector<std::uint8_t>(11, 0xEE));
  std::vector<std::uint8_t> big(70000);
  EXPECT_EQ(encode_item(big, ItemType::data_blob, 0, std::vector<std::uint8_t>(ITEM_MAX_VALUE + 1)), 0u);
  EXPECT_EQ(encode_item(big, ItemType::data_blob, 0, std::vector<std::uint8_t>(ITEM_MAX_VALUE)), encoded_item_size(ITEM_MAX_VALUE));
}

TEST(ItemCheckOk, NeverReadsPastTheItem) {
  std::vector<std::uint8_t> room(8);
  encode_item(room, ItemType::identity, 0, {});
  EXPECT_TRUE(item_check_ok(room, 6));
  // A check at offset 7 would end at byte 9 of an 8-byte item.
  EXPECT_FALSE(item_check_ok(room, 7));
  EXPECT_FALSE(item_check_ok(Bytes(room).first(1), 0));
}

}  // namespace
}  // namespace kavesh
