// The searches against kavesh-sim, each test in its own network namespace.
#include <gtest/gtest.h>

#include <thread>

#include "kavesh/clock.h"
#include "kavesh/device_library.h"
#include "protocol/discovery.h"
#include "kavesh/error_codes.h"
#include "tests/common/defaults_block.h"
#include "tests/net/private_network.h"
#include "tests/protocol/reply_builder.h"
#include "tests/common/process_state.h"

using namespace kavesh::detail;

namespace kavesh {
namespace {

using test::SimHost;

// Base of the search tests. A search writes its answers into device lists that belong to the whole
// process, and the tests read them back as table rows or as full entries looked up by hardware
// address. State left by one test would therefore show up in the next unless SetUp removed it.
class Discovery : public ::testing::Test {
 protected:
  // The lists are emptied before the table is rebuilt, so the rebuild finds no old entries to turn
  // into rows. The interface filter is reset too, because DeviceBehindTheSecondInterface ends with
  // the search limited to loopback.
  void SetUp() override {
    clear_all_device_lists(process_devices());
    rebuild_device_table(process_devices());
    process_library().set_interface_filter({});
  }

  // The vector gets its size from the row count before the loop, so no search may run between the
  // two or an index could pass its end.
  static std::vector<DeviceSummary> rows() {
    std::vector<DeviceSummary> out(device_row_count(process_devices()));
    for (int i = 0; i < device_row_count(process_devices()); ++i) copy_device_row(process_devices(), i, out[i]);
    return out;
  }

  // The difference is unsigned, so it holds when the tick counter wraps: from 0xFFFFFFF0 to 0x10
  // gives 0x20, that is 32 ms.
  static std::uint32_t elapsed_since(std::uint32_t start) { return platform::tick_ms() - start; }
};

// The address the simulated device answers with when no --mac is given. The tests that look it up
// start their simulator without that option.
const MacAddress FIRST = {2, 0, 0, 0, 0, 1};

TEST_F(Discovery, SilentNetworkWaitsOnePeriodAndFindsNothing) {
  // Starting at -1 makes the later check for 0 prove that the search itself wrote the value.
  int error = -1;
  const std::uint32_t start = platform::tick_ms();
  EXPECT_EQ(SearchAllDevices(0, error), 1);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(device_row_count(process_devices()), 0);
  // Silence must not end the search early, so it lasts at least 1.9 s, and below 4.5 s it has not
  // waited through a long series of periods.
  EXPECT_GE(elapsed_since(start), 1900u);
  EXPECT_LT(elapsed_since(start), 4500u);
}

TEST_F(Discovery, BroadcastFindsEveryDeviceSortedWithItsDetails) {
  SimHost sim(0, 3, {"--comment", "bench 4", "--mac", "02:00:00:00:00:03"});
  ASSERT_TRUE(sim.ready());
  int error = -1;
  ASSERT_EQ(SearchAllDevices(0, error), 1);
  const auto found = rows();
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(summary_line(found[0]), "[02:00:00:00:00:03 - XKB-P72] - bench 4");
  // The third of the three devices sits at 127.0.0.12. With row 0 holding the address given by
  // --mac, this checks the sorting at both ends.
  EXPECT_EQ(std::string(found[2].host.data()), "127.0.0.12");
  // A row is a summary. Port, encipherment and parse result are kept in the list entry, which is
  // found by the row's hardware address.
  const DeviceEntry* entry = find_device_entry(process_devices(), LIST_BROADCAST, found[1].mac);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->sender_port, 50005);
  EXPECT_EQ(entry->enciphered, 1);
  EXPECT_EQ(entry->parse_result, 1);
  EXPECT_EQ(std::string(entry->local_interface.data()), "127.0.0.1");
}

TEST_F(Discovery, SearchForOneDeviceStopsAtItsAnswerAndKeepsTheOthers) {
  SimHost sim(0, 3, {});
  ASSERT_TRUE(sim.ready());
  int error = -1;
  ASSERT_EQ(SearchAllDevices(0, error), 1);
  ASSERT_EQ(device_row_count(process_devices()), 3);
  const std::uint32_t start = platform::tick_ms();
  // The first argument chooses the key: 0 searches by hardware address, 1 by the address text. A
  // full waiting period takes at least 1900 ms, as the silent network shows, so ending below 1800
  // ms means the search returned on the answer.
  ASSERT_EQ(SearchDeviceByAddress(0, FIRST, "", 0, error), 1);
  EXPECT_LT(elapsed_since(start), 1800u);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(SearchDeviceByAddress(1, {}, "127.0.0.11", 0, error), 1);
  EXPECT_EQ(device_row_count(process_devices()), 3);
  EXPECT_EQ(device_list_count(process_devices(), LIST_DIRECTED), 1);
  bool directed_row = false;
  for (const DeviceSummary& row : rows())
    if (summary_line(row) == "[127.0.0.11 - XKB-P72]") directed_row = true;
  EXPECT_TRUE(directed_row);
  // A new broadcast search starts the lists afresh.
  ASSERT_EQ(SearchAllDevices(0, error), 1);
  EXPECT_EQ(device_list_count(process_devices(), LIST_DIRECTED), 0);
}

TEST_F(Discovery, SearchForOneDeviceWithoutAnswer) {
  SimHost sim(0, 1, {});
  int error = 0;
  // One device is running but has neither this address nor the hardware address asked for next.
  // Both searches end alike, with -1 and ERR_NO_RESPONSE.
  EXPECT_EQ(SearchDeviceByAddress(1, {}, "127.0.0.99", 0, error), -1);
  EXPECT_EQ(error, ERR_NO_RESPONSE);
  EXPECT_EQ(SearchDeviceByAddress(0, {9, 9, 9, 9, 9, 9}, "", 0, error), -1);
  EXPECT_EQ(error, ERR_NO_RESPONSE);
  // Names under .invalid are reserved and do not resolve, so this fails before a device could
  // answer. The error must lie from -99 to -1.
  EXPECT_EQ(SearchDeviceByAddress(1, {}, "no-such-host.invalid", 0, error), -1);
  EXPECT_LT(error, 0);
  EXPECT_GT(error, -100) << "the resolver's own code";
}

TEST_F(Discovery, DeviceBehindTheSecondInterface) {
  SimHost far(7, 2, {"--mac", "02:00:00:00:07:01"});
  ASSERT_TRUE(far.ready());
  int error = -1;
  ASSERT_EQ(SearchAllDevices(0, error), 1);
  ASSERT_EQ(device_row_count(process_devices()), 2);
  const DeviceEntry* entry = find_device_entry(process_devices(), LIST_BROADCAST, {2, 0, 0, 0, 7, 1});
  ASSERT_NE(entry, nullptr);
  // The entry keeps the local address the answer came in on, because later calls open the
  // interface by that text. The reply address is the device's own.
  EXPECT_EQ(std::string(entry->local_interface.data()), far.local_address());
  EXPECT_EQ(platform::dotted(entry->env.reply_address), far.device_address(0));
  // Limited to loopback, the search does not see it.
  process_library().set_interface_filter({127, 0, 0, 1});
  ASSERT_EQ(SearchAllDevices(0, error), 1);
  EXPECT_EQ(device_row_count(process_devices()), 0);
}

TEST_F(Discovery, ProtocolVariantsOfTheDevices) {
  // One simulator setup: its command line and the number of rows the search must give. Duplicated
  // or reordered datagrams must still end as one row.
  struct Variant {
    const char* name;
    std::vector<std::string> args;
    int expected;
  };
  const Variant variants[] = {
      {"multi-port model on 50007", {"--model", "58"}, 1},
      {"plain replies", {"--plain"}, 1},
      {"fragmented replies", {"--fragment-always", "--fragment-size", "300"}, 1},
      {"every datagram twice", {"--duplicate", "1"}, 1},
      {"fragments last first", {"--fragment-always", "--fragment-size", "300", "--reorder"}, 1},
      {"fragments last first, each twice",
       {"--fragment-always", "--fragment-size", "300", "--reorder", "--duplicate", "1"}, 1},
      {"given port", {"--ports", "4000"}, 1},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    // The simulator lives for one pass of the loop, so it is gone before the next variant starts.
    // The lists need no clearing here, since a broadcast search empties them itself.
    SimHost sim(0, 1, v.args);
    ASSERT_TRUE(sim.ready());
    int error = -1;
    // A device on port 4000 is found when the search is given the same port; 0 leaves it on the
    // usual ports. Each variant has at least one argument, so args[0] exists.
    const bool given_port = v.args[0] == "--ports";
    ASSERT_EQ(SearchAllDevices(given_port ? 4000 : 0, error), 1);
    EXPECT_EQ(device_row_count(process_devices()), v.expected);
    if (v.expected == 1) {
      EXPECT_EQ(find_device_entry(process_devices(), LIST_BROADCAST, FIRST)->parse_result, 1);
    }
  }
}

TEST_F(Discovery, AnAnswerLongerThanTheReceiveRoomIsNotListed) {
  // A host that answers with more than the room: the datagram's tail would be lost.
  std::vector<std::uint8_t> block = test::defaults_block(32, "cut short");
  const MacAddress whole_mac = {2, 0, 0, 0, 0x77, 1}, long_mac = {2, 0, 0, 0, 0x77, 2};
  const auto whole = test::make_reply({.mac = whole_mac}, block);
  // The whole reply is already built from the short block. Growing the block to DATAGRAM_ROOM +
  // 2000 bytes puts the second reply past the room even before its header is added.
  block.resize(DATAGRAM_ROOM + 2000, 0);
  const auto too_long = test::make_reply({.mac = long_mac}, block);
  // SearchAllDevices blocks, so the answers come from another thread. The 200 ms pause gives the
  // search time to open its sockets and is far shorter than its waiting period.
  std::thread answer([&] {
    platform::sleep_ms(200);
    const platform::SocketHandle s = platform::open_udp_socket();
    platform::bind_socket(s, {{127, 0, 0, 60}, PRIMARY_PORT});
    // The long datagram goes first. Finding the whole one afterwards shows that the search went on
    // listening after the drop.
    platform::send_datagram(s, too_long, {{127, 0, 0, 1}, PRIMARY_PORT});
    platform::send_datagram(s, whole, {{127, 0, 0, 1}, PRIMARY_PORT});
    platform::close_socket(s);
  });
  int error = -1;
  const int result = SearchAllDevices(0, error);
  // The join comes before the ASSERT, which returns on failure: destroying a thread that is still
  // joinable would end the whole test program.
  answer.join();
  ASSERT_EQ(result, 1);
  EXPECT_NE(find_device_row(process_devices(), whole_mac), nullptr);
  EXPECT_EQ(find_device_row(process_devices(), long_mac), nullptr);
}

TEST_F(Discovery, DevicesBeyondTheTableAreCountedNotCutSilently) {
  SimHost sim(0, 300, {});
  ASSERT_TRUE(sim.ready());
  int error = -1;
  ASSERT_EQ(SearchAllDevices(0, error), 1);
  EXPECT_EQ(device_row_count(process_devices()), MAX_DEVICE_ROWS);
  EXPECT_EQ(devices_left_out(process_devices()), 300 - MAX_DEVICE_ROWS);
  // A caller that can list more asks for a larger table; the search then stores as many.
  set_device_table_capacity(process_devices(), 512);
  const int result = SearchAllDevices(0, error);
  // Both counts are read while the larger table is in place, and the capacity is put back before
  // the first check, so a failing ASSERT cannot leave 512 rows to later tests.
  const int rows = device_row_count(process_devices()), left_out = devices_left_out(process_devices());
  set_device_table_capacity(process_devices(), MAX_DEVICE_ROWS);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(rows, 300);
  EXPECT_EQ(left_out, 0);
}

}  // namespace
}  // namespace kavesh
