// The block writer: item order, the options, the preparation of the record,
// and agreement with the reader.
#include <gtest/gtest.h>

#include <memory>

#include "kavesh/env_reader.h"
#include "kavesh/env_writer.h"
#include "kavesh/model_defaults.h"
#include "tests/envdata/test_support.h"

namespace kavesh {
namespace {

// Encodes environment records and checks the resulting blocks item by item. A test fills a record,
// encode() runs the writer over it and splits the bytes with items_of(), and the test then
// compares type and index pairs from codes_of() or looks up one value with find(). The values are
// views into Encoded::block, so an ItemRef is good only while that block lives and keeps its
// storage. The writer takes the record by reference and changes some fields, so several tests
// inspect the record after encoding as well as the block.
struct ItemRef {
  int type;
  int index;
  Bytes value;
  // Compares the codes alone and ignores the value, which lets std::count and EXPECT_EQ match an
  // item against a plain type and index pair.
  bool operator==(const std::pair<int, int>& other) const { return type == other.first && index == other.second; }
};

// Walks the block by the little-endian length at offset 2 of each item, which counts the whole
// item and not just its value. The value view keeps any padding: an 8-byte item with an empty
// value still yields 2 bytes, so tests cut fields out with first().
std::vector<ItemRef> items_of(Bytes block) {
  std::vector<ItemRef> items;
  for (std::size_t o = 0; o + 4 <= block.size();) {
    const std::size_t length = load_le16(block.data() + o + 2);
    // A length below the overhead would wrap the unsigned subtraction below, and a zero length
    // would never advance. The walk stops there and returns the items found so far.
    if (length < ITEM_OVERHEAD || o + length > block.size()) break;
    items.push_back({block[o], block[o + 1], block.subspan(o + 4, length - ITEM_OVERHEAD)});
    o += length;
  }
  return items;
}

std::vector<std::pair<int, int>> codes_of(const std::vector<ItemRef>& items) {
  std::vector<std::pair<int, int>> codes;
  for (const ItemRef& item : items) codes.emplace_back(item.type, item.index);
  return codes;
}

struct Encoded {
  std::vector<std::uint8_t> block;
  std::vector<ItemRef> items;
};

Encoded encode(EnvRecord& record, const WriterOptions& options = {}) {
  Encoded out;
  out.block.resize(env_writer_max_block());
  // The writer gets the full-size buffer and returns the length it used, so this resize only
  // shrinks the vector and leaves its storage in place. The items must be split after it; a return
  // of 0 gives an empty block and no items.
  out.block.resize(encode_env_record(record, options, out.block));
  out.items = items_of(out.block);
  return out;
}

const ItemRef* find(const Encoded& e, int type, int index) {
  for (const ItemRef& item : e.items)
    if (item.type == type && item.index == index) return &item;
  return nullptr;
}

std::unique_ptr<EnvRecord> blank_record() { return std::make_unique<EnvRecord>(); }

TEST(EncodeEnvRecord, PlainRecordItemOrder) {
  auto record = blank_record();
  const Encoded e = encode(*record);
  const std::vector<std::pair<int, int>> expected = {{2, 1}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {5, 0},
                                                     {7, 0}, {33, 0}, {34, 0}, {8, 0}, {8, 1}, {35, 128},
                                                     {6, 0}, {6, 1}, {39, 0}, {40, 0}};
  EXPECT_EQ(codes_of(e.items), expected);
  EXPECT_NE(e.block.size() % 256, 0u);
}

TEST(EncodeEnvRecord, ModeFieldPicksTheModeItem) {
  for (const unsigned mode : {0u, 1u, 2u, 3u, 4u, 5u, 7u}) {
    SCOPED_TRACE(mode);
    auto record = blank_record();
    record->options = mode << OPTION_MODE_SHIFT;
    const auto codes = codes_of(encode(*record).items);
    // The item right after (8, 1) is the one the mode selects. Modes 4, 5 and 7 add none, so the
    // next regular item, (6, 0), moves up into that place.
    const auto after_8_1 = std::find(codes.begin(), codes.end(), std::pair{8, 1}) + 1;
    const std::pair<int, int> expected = mode <= 1 ? std::pair{35, 128} : mode <= 3 ? std::pair{35, 129} : std::pair{6, 0};
    EXPECT_EQ(*after_8_1, expected);
  }
}

TEST(EncodeEnvRecord, CompactRecordsEndWithTheMarkerAndCarryNoFullItems) {
  auto record = blank_record();
  record->product_id = 96;
  record->model_text.fill('W');
  const Encoded e = encode(*record, {.compact = true});
  ASSERT_FALSE(e.items.empty());
  EXPECT_EQ(e.items.back(), std::pair(255, 255));
  EXPECT_EQ(e.items.back().value.size(), 2u) << "an empty value: the item is 8 bytes";
  EXPECT_EQ(e.items[1], std::pair(12, 0));
  for (const auto& absent : {std::pair{2, 0}, std::pair{7, 0}, std::pair{8, 0}, std::pair{39, 0}, std::pair{40, 0}})
    EXPECT_EQ(find(e, absent.first, absent.second), nullptr) << absent.first << "/" << absent.second;
}

TEST(EncodeEnvRecord, ZeroMarkerOnlyWhenTheLengthIsAMultipleOf256) {
  int with_marker = 0;
  for (int ports = 0; ports < MAX_PORTS; ++ports)
    for (const unsigned mode : {0u, 5u})
      for (const bool address_blocks : {false, true}) {
        auto record = blank_record();
        record->options = mode << OPTION_MODE_SHIFT;
        for (int i = 0; i < ports; ++i) record->ports[i].valid = 1;
        const Encoded e = encode(*record, {.address_blocks = address_blocks});
        const bool marked = e.items.back() == std::pair(0, 0);
        // Whether a marker is due depends on the length before it, so its 8 bytes are taken off
        // first. Items of 512 bytes grow to 520 with the marker, and 520 - 8 = 512 divides by 256;
        // without a marker the size is tested as it stands.
        EXPECT_EQ(marked, (e.block.size() - (marked ? 8 : 0)) % 256 == 0) << ports << " " << mode;
        EXPECT_EQ(std::count(e.items.begin(), e.items.end(), std::pair(0, 0)), marked ? 1 : 0);
        with_marker += marked;
      }
  EXPECT_GT(with_marker, 0) << "the sweep must reach a multiple of 256";
}

TEST(EncodeEnvRecord, PortItemsFollowTheModel) {
  auto single = blank_record();
  single->product_id = 41;
  single->ports[0].valid = 1;
  single->ports[2].valid = 1;
  const auto single_codes = codes_of(encode(*single, {.address_blocks = true}).items);
  // Port 1 is not valid, so port 2's items must follow port 0's directly. The last item of each
  // group is numbered 16 + port: (4, 16) and (4, 18).
  const std::vector<std::pair<int, int>> single_ports = {{16, 0}, {32, 0}, {35, 0}, {42, 0}, {4, 16},
                                                         {16, 2}, {32, 2}, {35, 2}, {42, 2}, {4, 18}};
  EXPECT_TRUE(std::search(single_codes.begin(), single_codes.end(), single_ports.begin(), single_ports.end()) !=
              single_codes.end());

  auto multi = blank_record();
  multi->product_id = 57;
  multi->ports[15].valid = 1;
  const auto multi_codes = codes_of(encode(*multi).items);
  const std::vector<std::pair<int, int>> multi_port = {{20, 15}, {44, 15}, {35, 15}, {45, 15}, {7, 32}};
  EXPECT_TRUE(std::search(multi_codes.begin(), multi_codes.end(), multi_port.begin(), multi_port.end()) !=
              multi_codes.end());
}

TEST(EncodeEnvRecord, AuxiliaryPortOnFamilyOrProduct48And50) {
  // Either field is enough by itself: family 48 with product 0, or product 50 with family 0.
  for (const auto& [family, product, expected] : {std::tuple{48, 0, true}, std::tuple{0, 50, true},
                                                  std::tuple{49, 49, false}}) {
    auto record = blank_record();
    record->family_id = static_cast<std::uint16_t>(family);
    record->product_id = static_cast<std::uint16_t>(product);
    const Encoded e = encode(*record);
    EXPECT_EQ(find(e, 41, 0) != nullptr, expected);
    EXPECT_EQ(find(e, 35, 65) != nullptr, expected);
  }
}

TEST(EncodeEnvRecord, IoGroupBoundedByItsCounts) {
  auto record = blank_record();
  record->has_io = 1;
  record->di_count = 2;
  record->do_count = 1;
  const auto codes = codes_of(encode(*record, {.io_version = true}).items);
  // Counts of 2 and 1 give (7, 1), (7, 2) and (7, 9) with three type 46 items. std::search needs
  // an unbroken run, so a (7, 3) or a (7, 10) in between would fail the test.
  const std::vector<std::pair<int, int>> io = {{64, 0}, {36, 0}, {37, 0}, {35, 2}, {7, 1}, {7, 2}, {7, 9},
                                               {39, 0}, {46, 0}, {46, 1}, {46, 2}, {40, 0}};
  EXPECT_TRUE(std::search(codes.begin(), codes.end(), io.begin(), io.end()) != codes.end());
}

// Copies the text without a bound or a terminator, so the passphrase may have at most 64 bytes,
// and one of 64 fills the field completely.
std::unique_ptr<EnvRecord> wireless_record(std::string_view passphrase) {
  auto record = blank_record();
  record->has_wlan = 1;
  std::copy(passphrase.begin(), passphrase.end(), record->passphrase.begin());
  const std::string_view ssid = "IEEE";
  std::copy(ssid.begin(), ssid.end(), record->ssid.begin());
  return record;
}

TEST(EncodeEnvRecord, WirelessGroupShortAndLongForms) {
  const std::string passphrase(64, 'x');
  auto short_record = wireless_record(passphrase);
  const Encoded s = encode(*short_record);
  const std::vector<std::pair<int, int>> short_codes = {{9, 0}, {9, 1}, {9, 2}, {9, 3}, {9, 4}, {9, 5}, {9, 6}, {9, 7}, {8, 3}};
  const auto s_codes = codes_of(s.items);
  EXPECT_TRUE(std::equal(short_codes.rbegin(), short_codes.rend(), s_codes.rbegin()));
  const ItemRef* p4 = find(s, 9, 4);
  ASSERT_NE(p4, nullptr);
  // The 64-character passphrase is cut to 31 in the 32-byte field, which leaves room for a
  // terminator; the long form below keeps 63 in 64 bytes the same way.
  EXPECT_EQ(text_length(p4->value.first(32)), 31u);

  auto long_record = wireless_record(passphrase);
  long_record->text_block_3.fill(0x33);
  const Encoded l = encode(*long_record, {.long_form = true});
  const ItemRef* p8 = find(l, 9, 8);
  ASSERT_NE(p8, nullptr);
  EXPECT_EQ(text_length(p8->value.first(64)), 63u);
  EXPECT_NE(find(l, 9, 9), nullptr);
  EXPECT_EQ(find(l, 9, 4), nullptr);
  EXPECT_EQ(find(l, 8, 3)->value[0], 0x33);
  EXPECT_EQ(find(s, 8, 3)->value[0], 0) << "the short form sends 48 zero bytes";
}

TEST(EncodeEnvRecord, DerivesTheKeyFromThePassphrase) {
  auto record = wireless_record("password");
  const Encoded e = encode(*record);
  EXPECT_EQ(test::to_hex(record->psk), "f42c6fc52df0ebef9ebb4b90b38a5f902e83fe1b135a70e23aed762e9710a12e");
  EXPECT_EQ(test::to_hex(find(e, 9, 5)->value.first(32)), test::to_hex(record->psk));

  auto no_passphrase = wireless_record("");
  // With no passphrase there is nothing to derive from, so a key already in the record must
  // survive and be sent as it is.
  no_passphrase->psk.fill(0x99);
  const Encoded kept = encode(*no_passphrase);
  EXPECT_EQ(no_passphrase->psk[31], 0x99);
  EXPECT_EQ(find(kept, 9, 5)->value[31], 0x99);
}

TEST(EncodeEnvRecord, EmptyChannelTableGetsItsDefault) {
  auto record = wireless_record("");
  const Encoded e = encode(*record);
  const Bytes table = find(e, 9, 6)->value.first(16);
  // Fourteen bytes of 0x38 and two zeros; the writer puts the default into the record too, not
  // just into the item.
  EXPECT_EQ(test::to_hex(table), "383838383838383838383838383800" "00");
  EXPECT_EQ(record->wlan_table[13], 0x38);
  EXPECT_EQ(record->wlan_table[14], 0);
}

TEST(EncodeEnvRecord, SecondPortBaudClearedAtTheFirstPortsTopRate) {
  auto record = blank_record();
  record->family_id = 18;
  // Port 0 runs at its own maximum of 1843200, so the writer sets port 1's 9600 to 0, both in the
  // record and at offset 8 of its (16, 1) item.
  record->ports[0].max_baud = record->ports[0].baud = 1843200;
  record->ports[1].baud = 9600;
  record->ports[0].valid = record->ports[1].valid = 1;
  const Encoded e = encode(*record);
  EXPECT_EQ(record->ports[1].baud, 0u);
  EXPECT_EQ(load_le32(find(e, 16, 1)->value.data() + 8), 0u);
}

TEST(EncodeEnvRecord, ReaderRecoversWhatTheWriterCarries) {
  for (const int model : {32, 34, 39, 48, 49, 52, 58, 96}) {
    SCOPED_TRACE(model);
    auto record = blank_record();
    ASSERT_EQ(apply_model_defaults(model, true, *record), 1);
    const char comment[] = "line 7 / bench";
    std::copy(std::begin(comment), std::end(comment) - 1, record->comment.begin());
    record->password_1 = {'s', 'e', 'c', 'r', 'e', 't'};
    const WriterOptions options = {.long_form = model == 96, .address_blocks = true, .compact = model == 96};
    const Encoded e = encode(*record, options);
    ASSERT_GT(e.block.size(), 0u);
    auto read = std::make_unique<ScratchEnvTarget>();
    ASSERT_EQ(parse_env_block(e.block, read->target()), 1);
    const EnvRecord& back = read->record;
    EXPECT_EQ(back.product_id, record->product_id);
    EXPECT_EQ(back.local_ip, record->local_ip);
    EXPECT_EQ(back.options, record->options);
    EXPECT_EQ(back.password_1, record->password_1);
    EXPECT_EQ(back.has_io, record->has_io);
    EXPECT_EQ(back.has_wlan, record->has_wlan);
    if (model != 96) {
      EXPECT_EQ(back.comment, record->comment);
    }
    for (int i = 0; i < MAX_PORTS; ++i) {
      EXPECT_EQ(back.ports[i].valid, record->ports[i].valid) << i;
      EXPECT_EQ(back.ports[i].local_port, record->ports[i].local_port) << i;
      EXPECT_EQ(back.ports[i].max_baud, record->ports[i].max_baud) << i;
    }
    EXPECT_EQ(std::memcmp(&back.io_settings, &record->io_settings, sizeof back.io_settings), 0);
    EXPECT_EQ(back.output_names, record->output_names);
    EXPECT_EQ(back.psk, record->psk);
    EXPECT_EQ(back.ssid, record->ssid);
  }
}

TEST(EncodeEnvRecord, LargestRecordFitsTheBoundAndNothingIsWrittenPastASmallerBuffer) {
  auto record = blank_record();
  ASSERT_EQ(apply_model_defaults(58, true, *record), 1);
  record->has_io = 1;
  record->has_wlan = 1;
  record->di_count = record->do_count = 8;
  const WriterOptions all = {.long_form = true, .address_blocks = true, .io_version = true};
  // The writer may change its record, so the first run gets a copy and the second starts from the
  // same input.
  auto copy = *record;
  const Encoded e = encode(copy, all);
  ASSERT_GT(e.block.size(), 9968u) << "a 48-port record outgrows one datagram";
  ASSERT_LE(e.block.size(), env_writer_max_block());

  // One byte too few for the writer, then 16 guard bytes. If the block took 10000 bytes, the
  // vector has 10015, the writer gets 9999, and bytes 9999 to 10014 must still be 0xEE.
  std::vector<std::uint8_t> small(e.block.size() - 1 + 16, 0xEE);
  EXPECT_EQ(encode_env_record(*record, all, MutableBytes(small).first(e.block.size() - 1)), 0u);
  for (std::size_t i = e.block.size() - 1; i < small.size(); ++i) ASSERT_EQ(small[i], 0xEE) << i;
}

}  // namespace
}  // namespace kavesh
