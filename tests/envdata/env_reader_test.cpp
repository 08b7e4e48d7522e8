// The reader of environment blocks: the item table, the order-dependent
// rules, and malformed blocks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include "kavesh/env_reader.h"
#include "tests/envdata/test_support.h"

namespace kavesh {
namespace {

using test::encode_block;
using test::le16;
using test::le32;
using test::pattern;

// Feeds encoded blocks to the parser and inspects the record, tables and blob it fills. A test
// builds items with encode_block, parses them through a Reader, and looks at the fields; 1 means
// the block was read to its end, 0 that it stopped at a malformed item. The parser works item by
// item on state that earlier items have set, so the order within a block is part of what is
// tested. Fields also survive from one parse to the next in the same Reader, which is why most
// tests start a fresh one per case.
struct Reader {
  std::unique_ptr<ScratchEnvTarget> scratch = std::make_unique<ScratchEnvTarget>();
  EnvRecord& record() { return scratch->record; }
  int parse(const std::vector<std::uint8_t>& block) { return parse_env_block(block, scratch->target()); }
};

using FieldOf = std::function<MutableBytes(EnvRecord&)>;

// One stored item: the field function finds the destination in whichever record it is given, so a
// row works with a fresh Reader each time. The width is the number of bytes stored, not the
// encoded item length.
struct Row {
  std::uint8_t type;
  std::uint8_t index;
  std::size_t width;
  FieldOf field;
};

template <class T>
FieldOf field(T EnvRecord::*member) {
  // The result is a view of the live record, not a copy: taken before a parse, it shows what the
  // parse stored. It must not outlive the record.
  return [member](EnvRecord& r) { return bytes_of(r.*member); };
}

// Every stored row of the item table, with the width it takes.
std::vector<Row> item_table() {
  // Repeated fields are sampled, mostly at the ends of their index ranges. Some types offset the
  // index: 4/16 to 4/63 reach port blocks 0 to 47, and 7/17 to 7/48 reach port names 0 to 31. For
  // the types that share port data, such as 16 and 20, the index is the port itself.
  std::vector<Row> rows = {
      {1, 5, 12, [](EnvRecord& r) { return MutableBytes(r.mac.data(), 12); }},
      {2, 0, 2, field(&EnvRecord::family_id)},
      {2, 1, 2, field(&EnvRecord::product_id)},
      {3, 0, 4, field(&EnvRecord::local_ip)},
      {3, 1, 4, field(&EnvRecord::subnet_mask)},
      {3, 2, 4, field(&EnvRecord::ip_word_2)},
      {3, 3, 4, field(&EnvRecord::ip_word_3)},
      {4, 0, 18, field(&EnvRecord::addr_block_0)},
      {4, 2, 16, field(&EnvRecord::addr_block_2)},
      {4, 3, 16, field(&EnvRecord::addr_block_3)},
      {4, 16, 16, [](EnvRecord& r) { return bytes_of(r.port_addr_blocks[0]); }},
      {4, 63, 16, [](EnvRecord& r) { return bytes_of(r.port_addr_blocks[47]); }},
      {5, 9, 4, field(&EnvRecord::options)},
      {6, 0, 10, field(&EnvRecord::password_1)},
      {6, 1, 10, field(&EnvRecord::password_2)},
      {7, 0, 64, field(&EnvRecord::comment)},
      {7, 1, 16, [](EnvRecord& r) { return bytes_of(r.input_names[0]); }},
      {7, 8, 16, [](EnvRecord& r) { return bytes_of(r.input_names[7]); }},
      {7, 9, 16, [](EnvRecord& r) { return bytes_of(r.output_names[0]); }},
      {7, 16, 16, [](EnvRecord& r) { return bytes_of(r.output_names[7]); }},
      {7, 17, 32, [](EnvRecord& r) { return bytes_of(r.ports[0].port_name); }},
      {7, 48, 32, [](EnvRecord& r) { return bytes_of(r.ports[31].port_name); }},
      {8, 0, 48, field(&EnvRecord::text_block_0)},
      {8, 1, 48, field(&EnvRecord::text_block_1)},
      {8, 3, 48, field(&EnvRecord::text_block_3)},
      {9, 0, 4, field(&EnvRecord::wlan_flags)},
      {9, 1, 32, field(&EnvRecord::ssid)},
      {9, 2, 20, field(&EnvRecord::wlan_block_2)},
      {9, 3, 52, field(&EnvRecord::wlan_block_3)},
      {9, 5, 32, field(&EnvRecord::psk)},
      {9, 6, 16, field(&EnvRecord::wlan_table)},
      {9, 7, 1, field(&EnvRecord::wlan_byte)},
      {9, 8, 64, field(&EnvRecord::passphrase)},
      {12, 3, 16, field(&EnvRecord::model_text)},
      {16, 0, 12, [](EnvRecord& r) { return port_line_bytes(r.ports[0]); }},
      {20, 47, 12, [](EnvRecord& r) { return port_line_bytes(r.ports[47]); }},
      {32, 1, 20, [](EnvRecord& r) { return port_link_bytes(r.ports[1]); }},
      {44, 47, 20, [](EnvRecord& r) { return port_link_bytes(r.ports[47]); }},
      {42, 2, 6, [](EnvRecord& r) { return port_extra_bytes(r.ports[2]); }},
      {45, 47, 6, [](EnvRecord& r) { return port_extra_bytes(r.ports[47]); }},
      {33, 0, 6, field(&EnvRecord::block_33)},
      {34, 0, 8, field(&EnvRecord::block_34)},
      {35, 0, 64, [](EnvRecord& r) { return bytes_of(r.ports[0].port_text); }},
      {35, 3, 64, [](EnvRecord& r) { return bytes_of(r.ports[3].port_text); }},
      {35, 64, 64, field(&EnvRecord::aux_text_0)},
      {35, 65, 64, field(&EnvRecord::aux_text_1)},
      {35, 128, 64, field(&EnvRecord::mode_text)},
      {36, 0, 32, [](EnvRecord& r) { return bytes_of(r.output_macros[0]); }},
      {36, 7, 32, [](EnvRecord& r) { return bytes_of(r.output_macros[7]); }},
      {37, 0, 56, field(&EnvRecord::io_settings)},
      {39, 0, 12, field(&EnvRecord::ip_trap_env)},
      {40, 0, 10, field(&EnvRecord::web_settings)},
      {41, 0, 12, field(&EnvRecord::aux_port)},
      {41, 1, 1, field(&EnvRecord::aux_byte)},
      {41, 2, 16, field(&EnvRecord::aux_block_2)},
      {41, 3, 20, field(&EnvRecord::aux_block_3)},
      {41, 4, 2, field(&EnvRecord::aux_word)},
      {43, 0, 20, field(&EnvRecord::block_43)},
      {46, 0, 12, field(&EnvRecord::block_46_0)},
      {46, 1, 64, field(&EnvRecord::block_46_1)},
      {46, 2, 8, field(&EnvRecord::block_46_2)},
      {64, 0, 2, field(&EnvRecord::io_web_port)},
  };
  return rows;
}

std::string row_name(const Row& row) { return std::to_string(row.type) + "/" + std::to_string(row.index); }

TEST(ParseEnvBlock, EveryRowStoresItsWidthFromTheValue) {
  for (const Row& row : item_table()) {
    SCOPED_TRACE(row_name(row));
    Reader reader;
    const auto value = pattern(row.width, 0x21);
    ASSERT_EQ(reader.parse(encode_block({{row.type, row.index, value}})), 1);
    const MutableBytes stored = row.field(reader.record());
    // This form of std::equal compares lengths too, so a row's width must match the size of its
    // field.
    EXPECT_TRUE(std::equal(value.begin(), value.end(), stored.begin(), stored.end()));
  }
}

TEST(ParseEnvBlock, ShortValuesAreCompletedWithZerosAndLongOnesCut) {
  for (const Row& row : item_table()) {
    SCOPED_TRACE(row_name(row));
    Reader reader;
    auto target = row.field(reader.record());
    // Filling the field with 0xFF first makes the zeros below evidence of clearing, not of a
    // record that started out zero.
    std::fill(target.begin(), target.end(), std::uint8_t{0xFF});
    // The one-byte value is encoded with a single padding byte, so for wider fields the remaining
    // zeros come from the reader.
    ASSERT_EQ(reader.parse(encode_block({{row.type, row.index, {0x5A}}})), 1);
    EXPECT_EQ(target[0], 0x5A);
    EXPECT_TRUE(std::all_of(target.begin() + 1, target.end(), [](std::uint8_t b) { return b == 0; }));

    Reader long_reader;
    const auto long_value = pattern(row.width + 9, 0x30);
    // Despite being taken before the parse, this view sees the stored bytes, because it points
    // into the record.
    auto after = row.field(long_reader.record());
    ASSERT_EQ(long_reader.parse(encode_block({{row.type, row.index, long_value}})), 1);
    EXPECT_TRUE(std::equal(after.begin(), after.end(), long_value.begin()));
  }
}

TEST(ParseEnvBlock, IndexesOutsideTheFieldsAreSkipped) {
  // Many pairs sit just past a valid range: 4/64 after the last port block, 7/49 after the last
  // port name, 36/8 after the last macro. Others use types for which the parser stores nothing in
  // the record.
  const std::pair<std::uint8_t, std::uint8_t> skipped[] = {
      {2, 2}, {3, 4}, {4, 1}, {4, 64}, {4, 255}, {6, 2}, {7, 49}, {7, 60}, {8, 2},
      {16, 48}, {32, 200}, {35, 4}, {35, 66}, {36, 8}, {36, 255}, {41, 5}, {46, 3},
      {10, 0}, {11, 0}, {53, 0}, {0, 0}, {255, 255}, {77, 1}};
  Reader reader;
  const EnvRecord before = reader.record();
  for (const auto& [type, index] : skipped) {
    SCOPED_TRACE(std::to_string(type) + "/" + std::to_string(index));
    ASSERT_EQ(reader.parse(encode_block({{type, index, pattern(64, 0x61)}})), 1);
    // The whole record is compared, so a skipped item must not change a flag either. One Reader
    // serves all pairs, which also exposes a change that builds up.
    EXPECT_EQ(std::memcmp(&reader.record(), &before, sizeof before), 0);
  }
}

// The parser does not clear the record at the start of a block: a caller who wants absent fields
// to read as zero must pass a zeroed one. The two counts are reset, so the tables fill from row 0
// again.
TEST(ParseEnvBlock, EmptyBlockClearsOnlyModelTextAndCounts) {
  Reader reader;
  reader.record().model_text.fill('m');
  reader.record().comment.fill('c');
  reader.scratch->table49_count = 5;
  reader.scratch->table51_count = 6;
  EXPECT_EQ(reader.parse({}), 1);
  EXPECT_EQ(reader.record().model_text, Field<16>{});
  EXPECT_EQ(reader.record().comment[63], 'c');
  EXPECT_EQ(reader.scratch->table49_count, 0);
  EXPECT_EQ(reader.scratch->table51_count, 0);
}

TEST(ParseEnvBlock, EndMarkersParse) {
  Reader reader;
  // The marker is encoded like any other item, with length and check, but carries no value.
  EXPECT_EQ(reader.parse(encode_block({{7, 0, pattern(5)}, {0, 0, {}}})), 1);
  EXPECT_EQ(reader.parse(encode_block({{7, 0, pattern(5)}, {255, 255, {}}})), 1);
}

TEST(ParseEnvBlock, PortItemsMarkThePortValid) {
  // These six types share one rule: the index names the port, and even a value shorter than the
  // field marks it valid. Port 4 shows that its neighbour is left alone.
  for (const int type : {16, 20, 32, 44, 42, 45}) {
    Reader reader;
    ASSERT_EQ(reader.parse(encode_block({{static_cast<std::uint8_t>(type), 5, pattern(4)}})), 1);
    EXPECT_EQ(reader.record().ports[5].valid, 1u) << int(type);
    EXPECT_EQ(reader.record().ports[4].valid, 0u);
  }
}

TEST(ParseEnvBlock, TablesFillInArrivalOrderUpTo48Rows) {
  Reader reader;
  std::vector<std::uint8_t> block;
  // One round more than the tables have rows; the last pair is dropped without making the block
  // fail.
  for (int i = 0; i < 49; ++i) {
    // The indexes 0 and 7 never change, so the row comes from the count of items seen, not from
    // the index.
    const auto one = encode_block({{49, 0, std::vector<std::uint8_t>(24, static_cast<std::uint8_t>(i + 1))},
                                   {51, 7, std::vector<std::uint8_t>(48, static_cast<std::uint8_t>(i + 100))}});
    block.insert(block.end(), one.begin(), one.end());
  }
  ASSERT_EQ(reader.parse(block), 1);
  EXPECT_EQ(reader.scratch->table49_count, 48);
  EXPECT_EQ(reader.scratch->table51_count, 48);
  EXPECT_EQ(reader.scratch->table49[0][0], 1);
  // Round i stores i + 1, so row 47 holds 48; a 49 here would mean the extra item had overwritten
  // the last row.
  EXPECT_EQ(reader.scratch->table49[47][23], 48);
  EXPECT_EQ(reader.scratch->table51[47][0], 147);
}

TEST(ParseEnvBlock, BlobIsClearedThenTakesValueAndPadding) {
  Reader reader;
  // Filled first so that the clearing can be seen: after a 5-byte value, everything from offset 5
  // to the end must be zero.
  reader.scratch->blob.fill(0xFF);
  ASSERT_EQ(reader.parse(encode_block({{48, 0, pattern(5)}})), 1);
  EXPECT_EQ(reader.scratch->blob[4], 5);
  EXPECT_EQ(reader.scratch->blob[5], 0);
  EXPECT_EQ(reader.scratch->blob[BLOB_SIZE - 1], 0);
  // A value longer than the blob is cut to it.
  ASSERT_EQ(reader.parse(encode_block({{48, 0, std::vector<std::uint8_t>(BLOB_SIZE + 500, 0x77)}})), 1);
  EXPECT_EQ(reader.scratch->blob[BLOB_SIZE - 1], 0x77);
}

// A family and product with the input and output counts and the two flags they must produce. The
// name do_ avoids the keyword do.
struct ClassCase {
  std::uint16_t family;
  std::uint16_t product;
  int di, do_, io, wlan;
};

TEST(ClassRule, FollowsFamilyAndProduct) {
  // Family or product alone is enough to choose a class: 16/0 and 0/32 both give 8 inputs and 8
  // outputs. The last row, 17/36, belongs to no class and leaves everything at zero.
  const ClassCase cases[] = {
      {16, 0, 8, 8, 1, 0}, {0, 32, 8, 8, 1, 0}, {0, 33, 8, 8, 1, 0}, {34, 0, 4, 4, 1, 0}, {0, 34, 4, 4, 1, 0},
      {52, 0, 2, 1, 1, 0}, {0, 52, 2, 1, 1, 0}, {21, 0, 0, 0, 0, 1}, {0, 39, 0, 0, 0, 1}, {0, 40, 0, 0, 0, 1},
      {0, 45, 0, 0, 0, 1}, {0, 46, 0, 0, 0, 1}, {0, 53, 0, 0, 0, 1}, {0, 60, 0, 0, 0, 1}, {17, 36, 0, 0, 0, 0},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.family) + "/" + std::to_string(c.product));
    Reader reader;
    ASSERT_EQ(reader.parse(encode_block({{2, 0, le16(c.family)}, {2, 1, le16(c.product)}})), 1);
    EXPECT_EQ(reader.record().di_count, c.di);
    EXPECT_EQ(reader.record().do_count, c.do_);
    EXPECT_EQ(reader.record().has_io, static_cast<std::uint32_t>(c.io));
    EXPECT_EQ(reader.record().has_wlan, static_cast<std::uint32_t>(c.wlan));
  }
}

// Product 41 belongs to neither the I/O nor the WLAN class, so the flags here come only from items
// 37 and 9.
TEST(ClassRule, DependsOnTheOrderOfTheItems) {
  // Items 37 and 9 raise the flags; a later item 2 of a plain product drops both.
  Reader late_product;
  ASSERT_EQ(late_product.parse(encode_block({{37, 0, pattern(56)}, {9, 0, le32(1)}, {2, 1, le16(41)}})), 1);
  EXPECT_EQ(late_product.record().has_io, 0u);
  EXPECT_EQ(late_product.record().has_wlan, 0u);
  // The writer's order, product first: the groups that follow raise them.
  Reader product_first;
  ASSERT_EQ(product_first.parse(encode_block({{2, 1, le16(41)}, {37, 0, pattern(56)}, {9, 0, le32(1)}})), 1);
  EXPECT_EQ(product_first.record().has_io, 1u);
  EXPECT_EQ(product_first.record().has_wlan, 1u);
  // Any item 9, even one with an index the reader skips, raises has_wlan.
  Reader skipped_index;
  ASSERT_EQ(skipped_index.parse(encode_block({{9, 77, {}}})), 1);
  EXPECT_EQ(skipped_index.record().has_wlan, 1u);
}

// Item 35/2 has two possible destinations. The parser picks one by what earlier items in the block
// said about I/O, so moving item 35 ahead of the product would change where its text is stored.
TEST(Item35, IoTextOnlyAfterAnIoProductOrItem37) {
  const auto text = pattern(64, 0x40);
  Reader plain;
  ASSERT_EQ(plain.parse(encode_block({{35, 2, text}})), 1);
  EXPECT_EQ(plain.record().ports[2].port_text[0], 0x40);
  EXPECT_EQ(plain.record().io_text[0], 0);

  Reader io_product;
  ASSERT_EQ(io_product.parse(encode_block({{2, 1, le16(32)}, {35, 2, text}})), 1);
  EXPECT_EQ(io_product.record().io_text[0], 0x40);
  // The text goes to one place or the other, not to both.
  EXPECT_EQ(io_product.record().ports[2].port_text[0], 0);

  Reader io_settings_first;
  ASSERT_EQ(io_settings_first.parse(encode_block({{37, 0, pattern(56)}, {35, 2, text}})), 1);
  EXPECT_EQ(io_settings_first.record().io_text[0], 0x40);
}

// Product 58 counts as multi-port: index 47 reaches its port, index 2 stays a port text, and index
// 64 no longer means the first aux text.
TEST(Item35, MultiPortModelsTakeEveryPortAndNoAuxTexts) {
  Reader reader;
  ASSERT_EQ(reader.parse(encode_block({{2, 1, le16(58)}, {35, 47, pattern(64, 1)}, {35, 2, pattern(64, 2)},
                                       {35, 64, pattern(64, 3)}})),
            1);
  EXPECT_EQ(reader.record().ports[47].port_text[0], 1);
  EXPECT_EQ(reader.record().ports[2].port_text[0], 2);
  EXPECT_EQ(reader.record().aux_text_0[0], 0);

  Reader single;
  // Product 41 is not multi-port, so index 47 is dropped; for such models the port texts end at
  // index 3.
  ASSERT_EQ(single.parse(encode_block({{2, 1, le16(41)}, {35, 47, pattern(64, 1)}})), 1);
  EXPECT_EQ(single.record().ports[47].port_text[0], 0);
}

TEST(Item35, ModeTextFollowsTheModeFieldAsItStands) {
  struct Case {
    unsigned mode;
    std::uint8_t index;
    bool stored;
  };
  // Index 128 is accepted in modes 0 and 1, index 129 in modes 2 and 3, and neither in mode 4.
  for (const Case c : {Case{0, 128, true}, Case{1, 128, true}, Case{2, 128, false}, Case{2, 129, true},
                       Case{3, 129, true}, Case{1, 129, false}, Case{4, 128, false}, Case{4, 129, false}}) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.index));
    Reader reader;
    // The mode sits at bit 21 of item 5, so mode 3 is sent as 0x00600000. Item 5 comes first
    // because item 35 is judged by the mode stored at that moment.
    ASSERT_EQ(reader.parse(encode_block({{5, 0, le32(c.mode << 21)}, {35, c.index, pattern(64, 9)}})), 1);
    EXPECT_EQ(reader.record().mode_text[0], c.stored ? 9 : 0);
  }
}

TEST(Item9, PassphraseFormDecidesWhichKeyIsStored) {
  const auto key_a = pattern(32, 0xA0);
  const auto key_b = pattern(32, 0xB0);
  // An empty 9/4 leaves the passphrase and the form alone; 9/5 is stored (form 32).
  Reader empty_short;
  empty_short.record().passphrase.fill('p');
  // A value of 32 zero bytes counts as empty here, although its length is not zero.
  ASSERT_EQ(empty_short.parse(encode_block({{9, 4, std::vector<std::uint8_t>(32, 0)}, {9, 5, key_a}, {9, 9, key_b}})), 1);
  // Offset 40 lies beyond the 32 bytes of a short passphrase, so it would also reveal a clearing
  // of the remainder.
  EXPECT_EQ(empty_short.record().passphrase[40], 'p');
  // 9/9 comes last in the block, so finding key_a shows that it was ignored and did not simply
  // arrive too early.
  EXPECT_EQ(empty_short.record().psk[0], 0xA0);

  // A long passphrase switches to form 64: 9/5 is ignored, 9/9 stored.
  Reader long_form;
  ASSERT_EQ(long_form.parse(encode_block({{9, 8, pattern(64, 0x41)}, {9, 5, key_a}, {9, 9, key_b}})), 1);
  EXPECT_EQ(long_form.record().passphrase[63], 0x41 + 63);
  EXPECT_EQ(long_form.record().psk[0], 0xB0);

  // A short passphrase clears the rest of the 64-byte field and switches back.
  Reader back_to_short;
  ASSERT_EQ(back_to_short.parse(encode_block({{9, 8, pattern(64, 0x41)}, {9, 4, pattern(32, 0x61)}, {9, 5, key_a}})), 1);
  EXPECT_EQ(back_to_short.record().passphrase[31], 0x61 + 31);
  // The long passphrase left 0x61 at this offset; without the clearing, its second half would
  // remain behind the short one.
  EXPECT_EQ(back_to_short.record().passphrase[32], 0);
  EXPECT_EQ(back_to_short.record().psk[0], 0xA0);
}

TEST(ParseEnvBlock, MalformedBlocksStopWithZeroAndKeepEarlierItems) {
  const auto good = encode_block({{7, 0, pattern(10, 0x41)}});
  auto with_length = [&](std::uint16_t length) {
    auto block = good;
    // An item of type 3 with the given length and four more bytes, eight in all.
    const std::vector<std::uint8_t> bad = {3, 0, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8), 0, 0, 0, 0};
    block.insert(block.end(), bad.begin(), bad.end());
    return block;
  };
  // Lengths 0 to 5 are too small for the 4-byte header and 2-byte check. From 9 on, the item would
  // run past the eight bytes that are left.
  for (const int length : {0, 1, 2, 3, 4, 5, 9, 100, 65535}) {
    SCOPED_TRACE(length);
    Reader reader;
    EXPECT_EQ(reader.parse(with_length(static_cast<std::uint16_t>(length))), 0);
    EXPECT_EQ(reader.record().comment[0], 0x41) << "the item before stays stored";
  }
  Reader truncated_header;
  auto block = good;
  // Type and index are present but the two length bytes are not, so the header cannot be read.
  block.push_back(3);
  block.push_back(0);
  EXPECT_EQ(truncated_header.parse(block), 0);
}

// The flips reach every part of an item: type, index, length, value, padding and check. A flipped
// length bit moves the place where the check is expected, and that must fail as well. The three
// items take 8, 12 and 28 bytes, so 384 flips are tried.
TEST(ParseEnvBlock, FlippingAnyBitFailsAtThatItem) {
  const auto block = encode_block({{2, 1, le16(32)}, {3, 0, {10, 1, 0, 1}}, {7, 0, pattern(20)}});
  for (std::size_t bit = 0; bit < block.size() * 8; ++bit) {
    auto damaged = block;
    damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    // A new Reader for each flip keeps one damaged block from influencing the next.
    Reader reader;
    EXPECT_EQ(reader.parse(damaged), 0) << "bit " << bit;
  }
}

TEST(ParseEnvBlock, RandomBytesNeverCrash) {
  std::mt19937 random(2024);
  // Shared by all rounds on purpose or not, it means later blocks meet the flags, modes and counts
  // that earlier ones left.
  Reader reader;
  for (int round = 0; round < 2000; ++round) {
    // Sizes run from 0 to 299, so empty blocks and incomplete headers occur too.
    std::vector<std::uint8_t> block(random() % 300);
    for (auto& b : block) b = static_cast<std::uint8_t>(random());
    if (block.size() >= 4 && round % 2 == 0) {
      // Plausible lengths reach the check more often.
      const std::uint16_t length = static_cast<std::uint16_t>(4 + random() % block.size());
      block[2] = static_cast<std::uint8_t>(length);
      block[3] = static_cast<std::uint8_t>(length >> 8);
    }
    const int result = reader.parse(block);
    // Only the two documented results are possible; what was stored before a stop is not examined.
    EXPECT_TRUE(result == 0 || result == 1);
  }
}

TEST(ParseEnvBlock, LargestBlockOfLargestItems) {
  // Blocks and items at the 16-bit limits: 65535 bytes of one item.
  Reader reader;
  // An item states its length in two bytes, so 65535 is the most it can announce. ITEM_MAX_VALUE
  // must leave room for header, padding and check below that.
  const auto block = encode_block({{48, 0, std::vector<std::uint8_t>(ITEM_MAX_VALUE, 0x5C)}});
  ASSERT_LE(block.size(), 65535u);
  EXPECT_EQ(reader.parse(block), 1);
  EXPECT_EQ(reader.scratch->blob[9999], 0x5C);
}

}  // namespace
}  // namespace kavesh
