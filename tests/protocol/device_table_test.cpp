// The device lists, the sorted summary rows and the device queries.
#include <gtest/gtest.h>

#include <thread>

#include "protocol/device_table.h"
#include "tests/common/process_state.h"

using namespace kavesh::detail;

namespace kavesh {
namespace {

// Fills the process-wide device lists, builds the sorted summary rows from them and checks what
// lookups, rows and queries answer. The usual path is insert_device into the broadcast or directed
// list, then rebuild_device_table, then reading rows. The lists outlive a test, so the fixture
// empties them before and after, and rebuilds at the start so that no old rows remain either. The
// last tests need none of this state: they check how texts are quoted for display and how hardware
// addresses are parsed.
class DeviceTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_all_device_lists(process_devices());
    rebuild_device_table(process_devices());
  }
  void TearDown() override { clear_all_device_lists(process_devices()); }

  // One byte sets the end of both the hardware address and the reply address. The hardware address
  // is held twice, in the entry and in its env, so a test that changes one must change the other.
  static DeviceEntry entry(std::uint8_t last_byte, std::uint16_t product = 32) {
    DeviceEntry e{};
    e.mac = {0, 0x11, 0x22, 0x33, 0x44, last_byte};
    e.env.mac = e.mac;
    e.env.product_id = product;
    e.env.reply_address = {10, 0, 0, last_byte};
    e.sender_port = 50005;
    e.payload.assign(4, 0);
    return e;
  }
};

TEST_F(DeviceTableTest, ListsKeepArrivalOrderAndRowsAreSortedByAddress) {
  for (const int b : {0x30, 0x10, 0x20})
    insert_device(process_devices(), LIST_BROADCAST, entry(static_cast<std::uint8_t>(b)), 1);
  // Index 0 is the first to arrive, 0x30, and not the lowest address.
  EXPECT_EQ(device_at(process_devices(), LIST_BROADCAST, 0, nullptr)->mac[5], 0x30);
  rebuild_device_table(process_devices());
  ASSERT_EQ(device_row_count(process_devices()), 3);
  DeviceSummary row;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(copy_device_row(process_devices(), i, row), 1);
    EXPECT_EQ(row.mac[5], 0x10 * (i + 1));
  }
  EXPECT_EQ(copy_device_row(process_devices(), -1, row), -1);
  EXPECT_EQ(copy_device_row(process_devices(), 3, row), -1);
  // The two failed copies left row alone, so it still holds the last good one, 0x30. A device from
  // the broadcast list is shown by its hardware address, and an empty comment adds nothing.
  EXPECT_EQ(summary_line(row), "[00:11:22:33:44:30 - XKB-P72]");
}

TEST_F(DeviceTableTest, RefreshReplacesTheWholePayloadInPlace) {
  DeviceEntry first = entry(1);
  first.payload.assign(100, 0xAA);
  insert_device(process_devices(), LIST_BROADCAST, first, 1);
  insert_device(process_devices(), LIST_BROADCAST, entry(2), 1);
  DeviceEntry shorter = entry(1);
  shorter.payload.assign(4, 0);
  // Same hardware address as the first entry, so this refreshes it. The last argument becomes the
  // entry's parse_result, here going from 1 to 0.
  insert_device(process_devices(), LIST_BROADCAST, shorter, 0);
  EXPECT_EQ(device_list_count(process_devices(), LIST_BROADCAST), 2);
  const DeviceEntry* node = find_device_entry(process_devices(), LIST_BROADCAST, first.mac);
  EXPECT_EQ(node->payload, std::vector<std::uint8_t>(4, 0)) << "no byte of the old payload survives";
  EXPECT_EQ(node->parse_result, 0);
  EXPECT_EQ(device_at(process_devices(), LIST_BROADCAST, 0, nullptr)->mac[5], 1) << "its place in the list stays";
}

TEST_F(DeviceTableTest, DeviceInTwoListsShowsOnceWithTheLaterAnswer) {
  DeviceEntry broadcast = entry(5);
  // The two entries carry different comments so that the row shows which of them it was built
  // from.
  broadcast.env.comment[0] = 'b';
  insert_device(process_devices(), LIST_BROADCAST, broadcast, 1);
  DeviceEntry directed = entry(5);
  directed.env.comment[0] = 'd';
  insert_device(process_devices(), LIST_DIRECTED, directed, 1);
  rebuild_device_table(process_devices());
  ASSERT_EQ(device_row_count(process_devices()), 1);
  DeviceSummary row;
  copy_device_row(process_devices(), 0, row);
  EXPECT_EQ(row.list_kind, LIST_DIRECTED) << "at equal times the later list wins";
  // A device from the directed list is shown by its reply address, with the comment after the
  // brackets.
  EXPECT_EQ(summary_line(row), "[10.0.0.5 - XKB-P72] - d");
}

TEST_F(DeviceTableTest, ModelTextReplacesTheTableName) {
  DeviceEntry named = entry(7, 96);
  const char text[] = "WMT-CUSTOM-NAME1";  // 16 characters, no terminator in the field
  // Copies the 16 characters without the literal's closing zero, so the field is full.
  std::copy(text, text + 16, named.env.model_text.begin());
  insert_device(process_devices(), LIST_BROADCAST, named, 1);
  insert_device(process_devices(), LIST_BROADCAST, entry(8, 56), 1);
  rebuild_device_table(process_devices());
  DeviceSummary row;
  copy_device_row(process_devices(), 0, row);
  // Reading the label as a C string works only if the row adds the closing zero that the field
  // itself lacks.
  EXPECT_EQ(std::string(row.model_label.data()), "WMT-CUSTOM-NAME1");
  copy_device_row(process_devices(), 1, row);
  // Product 56 sent no model text and has no name of its own to fall back on.
  EXPECT_EQ(std::string(row.model_label.data()), "UNKNOWN");
}

TEST_F(DeviceTableTest, DevicesBeyondTheRowsKeepTheirEntriesAndAreCounted) {
  for (int i = 0; i < 300; ++i) {
    DeviceEntry e = entry(static_cast<std::uint8_t>(i));
    // The last byte wraps after 255, so the byte before it carries the rest: device 256 ends in
    // 01:00 and device 0 in 00:00. Without this the last 44 would refresh earlier entries instead
    // of adding new ones.
    e.mac[4] = e.env.mac[4] = static_cast<std::uint8_t>(i >> 8);
    insert_device(process_devices(), LIST_DIRECTED, e, 1);
    if (i >= 290) insert_device(process_devices(), LIST_BROADCAST, e, 1);  // in two lists, still one device
  }
  note_devices_turned_away(process_devices(), 5);
  rebuild_device_table(process_devices());
  EXPECT_EQ(device_row_count(process_devices()), MAX_DEVICE_ROWS);
  EXPECT_EQ(device_list_count(process_devices(), LIST_DIRECTED), 300);
  // The ten devices in both lists count once, so the sum starts from 300 and not 310; the 5 turned
  // away are added on top.
  EXPECT_EQ(devices_left_out(process_devices()), 300 - MAX_DEVICE_ROWS + 5);

  set_device_table_capacity(process_devices(), 4096);
  // The number noted replaces the earlier 5 and does not add to it, or the count below could not
  // reach 0.
  note_devices_turned_away(process_devices(), 0);
  rebuild_device_table(process_devices());
  EXPECT_EQ(device_row_count(process_devices()), 300);
  EXPECT_EQ(devices_left_out(process_devices()), 0);
  // The capacity belongs to the process state and the fixture does not reset it, so it is put back
  // here for the tests that follow.
  set_device_table_capacity(process_devices(), MAX_DEVICE_ROWS);
}

TEST_F(DeviceTableTest, LookupsOfOtherKindsFindNothing) {
  insert_device(process_devices(), LIST_BROADCAST, entry(1), 1);
  EXPECT_EQ(find_device_entry(process_devices(), LIST_DIRECTED, entry(1).mac), nullptr);
  // 7 here and -1 below are not list kinds; they get the same answer as an empty list.
  EXPECT_EQ(find_device_entry(process_devices(), 7, entry(1).mac), nullptr);
  EXPECT_EQ(device_list_count(process_devices(), -1), 0);
  EXPECT_EQ(device_last_seen(process_devices(), LIST_DIRECTED, entry(1).mac), 0);
}

TEST_F(DeviceTableTest, Queries) {
  DeviceEntry wlan96 = entry(1, 96);
  wlan96.env.has_wlan = 1;
  DeviceEntry cap10 = entry(2, 41);
  cap10.capability_flags[10] = 1;
  cap10.capability_flags[2] = 1;
  // Copied with both flags set, so the option is what turns the answer for capability 10 to 0.
  DeviceEntry cap10_off = cap10;
  cap10_off.mac[5] = cap10_off.env.mac[5] = 3;
  cap10_off.env.options = OPTION_NO_ADDRESS_BLOCKS;
  DeviceEntry io = entry(4, 0x34);
  io.env.fw_major = 1;
  // Major 1 with 0x0500 is just version 1.5, while 0x0409 below it falls short.
  io.env.fw_minor_patch = 0x0500;
  DeviceEntry io_old = entry(5, 0x22);
  io_old.env.fw_major = 1;
  io_old.env.fw_minor_patch = 0x0409;
  for (const DeviceEntry* e : {&wlan96, &cap10, &cap10_off, &io, &io_old})
    insert_device(process_devices(), LIST_BROADCAST, *e, 1);
  rebuild_device_table(process_devices());
  // Flag 2 is not set on this device, and the answer is yes all the same.
  EXPECT_EQ(query_capability_2(process_devices(), wlan96.mac), 1);
  EXPECT_EQ(query_product_96(process_devices(), wlan96.mac), 1);
  EXPECT_EQ(query_wlan_block(process_devices(), wlan96.mac), 1);
  EXPECT_EQ(query_capability_2(process_devices(), cap10.mac), 1);
  EXPECT_EQ(query_capability_10(process_devices(), cap10.mac), 1);
  EXPECT_EQ(query_capability_10(process_devices(), cap10_off.mac), 0);
  EXPECT_EQ(query_firmware_1_5(process_devices(), io.mac), 1);
  EXPECT_EQ(query_firmware_1_5(process_devices(), io_old.mac), 0);
  EXPECT_EQ(query_firmware_1_5(process_devices(), cap10.mac), 0);
  // A device that was never inserted gives -1, which keeps "not known" apart from the 0 that means
  // no.
  EXPECT_EQ(query_wlan_block(process_devices(), entry(99).mac), -1);
}

}  // namespace
}  // namespace kavesh

namespace kavesh {
namespace {

// A quoted text is printable and cut between characters, with its length said.
TEST(QuotedText, PrintableAndCutBetweenCharacters) {
  std::string e_acute;
  for (int k = 0; k < 150; ++k) e_acute += "\xC3\xA9";
  // The third and fourth texts put the limit at 200 bytes, as one byte more is reported as 201. In
  // the last, the x and 99 two-byte characters fill 199 bytes; the next character would straddle
  // the limit, so the cut comes one byte early. Control characters become question marks.
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"line 3", "line 3"},
      {"a\x1b[2Jb\n", "a?[2Jb?"},
      {std::string(QUOTED_TEXT_LIMIT, 'x'), std::string(QUOTED_TEXT_LIMIT, 'x')},
      {std::string(QUOTED_TEXT_LIMIT + 1, 'x'), std::string(QUOTED_TEXT_LIMIT, 'x') + "... (201 bytes)"},
      {"x" + e_acute, "x" + e_acute.substr(0, QUOTED_TEXT_LIMIT - 2) + "... (301 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(quoted_text(c.text), c.quoted);
    EXPECT_TRUE(valid_utf8(quoted_text(c.text)));
  }
}

TEST(ParseMac, OnlyTheUsualFormsAreAddresses) {
  const MacAddress expected = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  for (const char* good : {"00:1a:2b:3c:4d:5e", "00-1A-2B-3C-4D-5E", "001a2b3c4d5e", "001A.2B3C.4D5E"}) {
    SCOPED_TRACE(good);
    MacAddress mac{};
    EXPECT_TRUE(parse_mac(good, mac));
    EXPECT_EQ(mac, expected);
  }
  // Many of these would pass a lenient number parser: signs, a 0x prefix, blanks at either end.
  // Others mix separators, drop a leading zero or end in a stray dot.
  for (const char* bad : {"-1:-1:-1:-1:-1:-1", "+1:2:3:4:5:6", "0x:11:22:33:44:55", " 00:1a:2b:3c:4d:5e",
                          "00:1a:2b:3c:4d:5e ", "00:1a-2b:3c:4d:5e", "0:1a:2b:3c:4d:5e", "00:1a:2b:3c:4d", "",
                          "00:1a:2b:3c:4d:5g", "001a2b3c4d5", "001a.2b3c.4d5e.", "00 1a 2b 3c 4d 5e"}) {
    SCOPED_TRACE(bad);
    // Starts from a known address, so a parser that stored some bytes before it failed would be
    // noticed.
    MacAddress mac = expected;
    EXPECT_FALSE(parse_mac(bad, mac));
    EXPECT_EQ(mac, expected) << "left as it was";
  }
  // All zeros and all ones are well-formed addresses but belong to no single device.
  EXPECT_FALSE(is_device_address({}));
  EXPECT_FALSE(is_device_address({0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
  EXPECT_TRUE(is_device_address(expected));
}

}  // namespace
}  // namespace kavesh
