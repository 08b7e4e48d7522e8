// Finding and merging items in a device's own block.
#include <gtest/gtest.h>

#include "protocol/item_merge.h"
#include "tests/envdata/test_support.h"

using namespace kavesh::detail;

namespace kavesh {
namespace {

using test::encode_block;
using test::pattern;

// Lists the type and index of each item in block order. The step is the item's own stored length,
// head and padding included, so the block must be well formed: a length of 0 would hold the loop
// on one item.
std::vector<std::pair<int, int>> codes(Bytes block) {
  std::vector<std::pair<int, int>> out;
  for (std::size_t o = 0; o + 4 <= block.size(); o += load_le16(&block[o + 2])) out.emplace_back(block[o], block[o + 1]);
  return out;
}

// A merge target with spare space behind it. The merge writes into room and updates length, so
// block() has to be called again after a merge. The target must fit in room, as the copy doesn't
// check.
struct Merged {
  std::vector<std::uint8_t> room = std::vector<std::uint8_t>(MERGE_BLOCK_ROOM);
  std::size_t length = 0;
  explicit Merged(const std::vector<std::uint8_t>& target) {
    std::copy(target.begin(), target.end(), room.begin());
    length = target.size();
  }
  Bytes block() const { return Bytes(room).first(length); }
};

TEST(FindEnvItem, ByTypeAndIndexWithTheWalkedOffset) {
  // With head and padding the items take 8, 72 and 24 bytes, so the second text starts at 8 + 72 =
  // 80. A miss in a well-formed block walks to its end, 104.
  const auto block = encode_block({{2, 1, pattern(2)}, {7, 0, pattern(64)}, {7, 1, pattern(16)}});
  std::size_t walked = 0;
  EXPECT_EQ(find_env_item(ItemType::text, 1, block, &walked), 80u);
  EXPECT_EQ(walked, 80u);
  EXPECT_FALSE(find_env_item(ItemType::text, 2, block, &walked));
  EXPECT_EQ(walked, block.size());
}

TEST(FindEnvItem, StopsAtItemsThatCannotBeWalked) {
  auto block = encode_block({{2, 1, pattern(2)}, {7, 0, pattern(4)}});
  block[2] = 0;  // length 0
  EXPECT_FALSE(find_env_item(ItemType::text, 0, block));
  auto past = encode_block({{2, 1, pattern(2)}, {7, 0, pattern(4)}});
  // The second item starts at 8, so this is the low byte of its length. The walked offset stays at
  // 8, which tells this miss from one that reached the end.
  past[10] = 0xFF;  // the second item claims more than the block
  std::size_t walked = 0;
  EXPECT_FALSE(find_env_item(ItemType::text, 0, past, &walked));
  EXPECT_EQ(walked, 8u);
}

TEST(MergeEnvItems, SameLengthInPlaceLongerShiftsTheRest) {
  // The items start at 0, 8 and 20. The text grows from 12 to 28 bytes, which moves the last item
  // to 36.
  Merged m(encode_block({{2, 1, pattern(2)}, {7, 0, pattern(4, 0x10)}, {3, 0, pattern(4, 0x20)}}));
  merge_env_items(encode_block({{2, 1, {0x34, 0}}, {7, 0, pattern(20, 0x40)}}), m.room, m.length);
  EXPECT_EQ(codes(m.block()), (std::vector<std::pair<int, int>>{{2, 1}, {7, 0}, {3, 0}}));
  EXPECT_EQ(m.length, 8u + 28u + 12u);
  EXPECT_EQ(m.room[4], 0x34);
  EXPECT_EQ(m.room[8 + 4], 0x40);
  EXPECT_EQ(m.room[36 + 4], 0x20) << "the item behind moved whole";
}

TEST(MergeEnvItems, NewItemsAppendInSourceOrderAndGuidItemsNever) {
  Merged m(encode_block({{2, 1, pattern(2)}}));
  merge_env_items(encode_block({{10, 0, pattern(10)}, {9, 1, pattern(32)}, {99, 3, pattern(3)}}), m.room, m.length);
  EXPECT_EQ(codes(m.block()), (std::vector<std::pair<int, int>>{{2, 1}, {9, 1}, {99, 3}}));
  Merged unchanged(encode_block({{2, 1, pattern(2)}}));
  merge_env_items(encode_block({{10, 0, pattern(10)}, {10, 1, pattern(10)}}), unchanged.room, unchanged.length);
  EXPECT_EQ(unchanged.length, 8u);
}

TEST(MergeEnvItems, ModeTextReplacesItsSibling) {
  // The indexes differ, so a match on type and index alone would append the new text and keep
  // both.
  Merged m(encode_block({{35, 0x80, pattern(64, 1)}, {5, 0, pattern(4)}}));
  merge_env_items(encode_block({{35, 0x81, pattern(64, 9)}}), m.room, m.length);
  EXPECT_EQ(codes(m.block()), (std::vector<std::pair<int, int>>{{35, 0x81}, {5, 0}}));
  EXPECT_EQ(m.room[4], 9);
}

TEST(MergeEnvItems, WhatDoesNotFitIsLeftOutAndLaterItemsStillMerge) {
  Merged m(encode_block({{48, 0, std::vector<std::uint8_t>(9950, 1)}}));
  const std::size_t before = m.length;
  merge_env_items(encode_block({{50, 0, pattern(64)}, {51, 0, pattern(20)}}), m.room, m.length);
  EXPECT_EQ(m.length, before + 28) << "the 72-byte item is left out, the 28-byte one goes in";
  // A replacement that would overrun is skipped like an append.
  merge_env_items(encode_block({{48, 0, std::vector<std::uint8_t>(9990, 2)}}), m.room, m.length);
  // The replacement needs 40 bytes more than the old item, on top of the 28 just added. The old
  // data must stay as it was, not be cut or half overwritten.
  EXPECT_EQ(m.room[4], 1);
}

TEST(MergeEnvItems, BrokenSourceEndsTheWalk) {
  Merged m(encode_block({{2, 1, pattern(2)}}));
  auto source = encode_block({{7, 0, pattern(4)}, {8, 0, pattern(4)}});
  // The first item is merged before the walk gets here, and it stays merged.
  source[14] = 2;  // the second item's length below its head
  merge_env_items(source, m.room, m.length);
  EXPECT_EQ(codes(m.block()), (std::vector<std::pair<int, int>>{{2, 1}, {7, 0}}));
}

}  // namespace
}  // namespace kavesh
