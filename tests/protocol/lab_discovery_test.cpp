// The searches on a network that looks like a plant floor: two adapters,
// devices in namespaces of their own at non-loopback addresses, and a
// factory-fresh device on a foreign subnet that can only answer by broadcast.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <thread>

#include "kavesh/clock.h"
#include "kavesh/device_library.h"
#include "protocol/discovery.h"
#include "kavesh/error_codes.h"
#include "protocol/interfaces.h"
#include "tests/common/defaults_block.h"
#include "tests/net/floor.h"
#include "tests/protocol/reply_builder.h"
#include "tests/common/process_state.h"

using namespace kavesh::detail;

namespace kavesh {
namespace {

using test::Lab;

class LabDiscovery : public test::FloorTest {
 protected:
  // Every listed device: its sender address and the adapter it answered on.
  static std::map<std::string, std::pair<std::string, std::string>> found() {
    std::map<std::string, std::pair<std::string, std::string>> out;
    for (int i = 0; i < device_row_count(process_devices()); ++i) {
      DeviceSummary row;
      copy_device_row(process_devices(), i, row);
      const DeviceEntry* entry = find_device_entry(process_devices(), row.list_kind, row.mac);
      if (entry) out[mac_text(row.mac)] = {row.host.data(), entry->local_interface.data()};
    }
    return out;
  }
};

const std::map<std::string, std::pair<std::string, std::string>> WHOLE_FLOOR = {
    {"02:00:00:01:00:01", {"198.18.1.10", "198.18.1.1"}}, {"02:00:00:01:00:02", {"198.18.1.11", "198.18.1.1"}},
    {"02:00:00:01:00:03", {"198.18.1.12", "198.18.1.1"}}, {"00:1a:2b:ff:00:01", {"10.1.0.1", "198.18.1.1"}},
    {"02:00:00:02:00:01", {"198.18.2.10", "198.18.2.1"}}, {"02:00:00:02:00:02", {"198.18.2.11", "198.18.2.1"}},
};

TEST_F(LabDiscovery, BroadcastFindsEveryDeviceOnceWithItsSenderAndAdapter) {
  int error = -1;
  ASSERT_EQ(SearchAllDevices(0, error), 1);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(found(), WHOLE_FLOOR);
  EXPECT_EQ(devices_left_out(process_devices()), 0);
  // The device with no route back was heard by broadcast on eth1, and is
  // written the same way: by broadcast, list kind 0.
  const DeviceSummary* fresh = find_device_row(process_devices(), test::FRESH);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->list_kind, LIST_BROADCAST);
}

TEST_F(LabDiscovery, DirectedSearchLeavesOnlyThroughTheAdapterThatReachesTheDevice) {
  int error = -1;
  ASSERT_EQ(SearchDeviceByAddress(1, {}, "198.18.2.11", 0, error), 1) << error;
  EXPECT_EQ(error, 0);
  EXPECT_EQ(found(), (std::map<std::string, std::pair<std::string, std::string>>{
                         {"02:00:00:02:00:02", {"198.18.2.11", "198.18.2.1"}}}));
  EXPECT_NE(floor_.line2.log().find("198.18.2.1:50005 -> 198.18.2.11"), std::string::npos) << floor_.line2.log();
  EXPECT_EQ(floor_.line1.log().find("command 2"), std::string::npos) << "nothing went out on eth1";
}

TEST_F(LabDiscovery, DirectedSearchForAnAddressNobodyHasEndsWithoutAnswer) {
  process_library().set_search_ending({});  // the protocol's whole wait
  int error = 0;
  const std::uint32_t start = platform::tick_ms();
  EXPECT_EQ(SearchDeviceByAddress(1, {}, "198.18.2.99", 0, error), -1);
  EXPECT_EQ(error, ERR_NO_RESPONSE);
  EXPECT_GE(platform::tick_ms() - start, 1900u) << "the whole wait, not a send failure";
}

TEST_F(LabDiscovery, SearchByHardwareAddressHearsTheBroadcastAnswer) {
  int error = -1;
  ASSERT_EQ(SearchDeviceByAddress(0, test::FRESH, "", 0, error), 1);
  EXPECT_EQ(found().at("00:1a:2b:ff:00:01"), std::make_pair(std::string("10.1.0.1"), std::string("198.18.1.1")));
}

TEST_F(LabDiscovery, InterfaceFilterLimitsTheSearchToOneAdapter) {
  process_library().set_interface_filter({198, 18, 2, 1});
  int error = -1;
  ASSERT_EQ(SearchAllDevices(0, error), 1);
  EXPECT_EQ(found(), (std::map<std::string, std::pair<std::string, std::string>>{
                         {"02:00:00:02:00:01", {"198.18.2.10", "198.18.2.1"}},
                         {"02:00:00:02:00:02", {"198.18.2.11", "198.18.2.1"}}}));
  EXPECT_EQ(floor_.line1.log().find("command 1"), std::string::npos) << "nothing went out on eth1";
}

TEST_F(LabDiscovery, AnAdapterGoingDownFailsNothingOnTheOther) {
  // Down during the collection: the answers already in and eth1's still count.
  int error = -1;
  std::thread unplug([] {
    platform::sleep_ms(300);
    test::run_command({"ip", "link", "set", Lab::adapter_name(2), "down"});
  });
  const int during = SearchAllDevices(0, error);
  unplug.join();
  ASSERT_EQ(during, 1) << error;
  EXPECT_EQ(found(), WHOLE_FLOOR);
  // Down before the search: eth2 is left out, eth1's devices are found.
  ASSERT_EQ(SearchAllDevices(0, error), 1) << error;
  auto eth1_only = WHOLE_FLOOR;
  eth1_only.erase("02:00:00:02:00:01");
  eth1_only.erase("02:00:00:02:00:02");
  EXPECT_EQ(found(), eth1_only);
}

TEST_F(LabDiscovery, SearchesEndWhenTheAnswersDo) {
  int error = -1;
  process_library().set_search_ending({.settle_ms = 150});
  std::uint32_t start = platform::tick_ms();
  ASSERT_EQ(SearchAllDevices(0, error), 1);
  const std::uint32_t settled = platform::tick_ms() - start;
  EXPECT_EQ(found(), WHOLE_FLOOR);
  EXPECT_LT(settled, 1000u) << "the protocol's window is " << COLLECT_MS << " ms and more";

  process_library().set_search_ending({.expect = 2});
  start = platform::tick_ms();
  ASSERT_EQ(SearchAllDevices(0, error), 1);
  EXPECT_GE(device_row_count(process_devices()), 2);
  EXPECT_LT(platform::tick_ms() - start, 1000u);
  process_library().set_search_ending({});
}

TEST_F(LabDiscovery, RepeatedRequestsFindDevicesWhoseAnswersGetLost) {
  ASSERT_TRUE(floor_.lab.add_devices(2, "198.18.2.30", 24, 8,
                                     {"--mac", "02:00:00:02:00:30", "--drop", "0.3", "--seed", "3"})
                  .ready());
  process_library().set_search_ending({.settle_ms = 150, .repeat = 8});
  int error = -1;
  ASSERT_EQ(SearchAllDevices(0, error), 1);
  process_library().set_search_ending({});
  EXPECT_EQ(device_row_count(process_devices()), 6 + 8);
}

// A host on eth1's cable that floods the PC while it searches: bytes that are
// no frame, cut headers, requests by broadcast, fragments that never end,
// answers to a port nobody serves, and broadcast answers in the name of a
// device of the line.
void flood_from_cable(int datagrams) {
  const platform::SocketHandle s = platform::open_udp_socket();
  platform::enable_broadcast(s);
  platform::bind_socket(s, {{198, 18, 1, 66}, PRIMARY_PORT});
  std::mt19937 random(7);
  const auto block = test::defaults_block(32, "forged");
  const auto forged = test::make_reply({.mac = test::LINE1_FIRST}, block);
  const platform::Ipv4Endpoint pc = {{198, 18, 1, 1}, PRIMARY_PORT}, everyone = {{255, 255, 255, 255}, PRIMARY_PORT};
  platform::sleep_ms(150);  // the line's own answers come first
  for (int i = 0; i < datagrams; ++i) {
    std::vector<std::uint8_t> junk(random() % 1500);
    for (std::uint8_t& b : junk) b = static_cast<std::uint8_t>(random());
    switch (i % 6) {
      case 0: platform::send_datagram(s, junk, pc); break;
      case 1: platform::send_datagram(s, Bytes(junk).first(std::min<std::size_t>(junk.size(), 31)), everyone); break;
      case 2: platform::send_datagram(s, test::make_reply({.mac = {2, 9, 9, 9, 9, 9}, .flags = 0}), everyone); break;
      case 3: {
        const MacAddress mac = {2, 8, 0, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
        platform::send_datagram(s, test::make_fragments({.mac = mac}, block, 300)[1], pc);
        break;
      }
      case 4: platform::send_datagram(s, forged, {pc.address, 50006}); break;
      case 5: platform::send_datagram(s, forged, everyone); break;
    }
  }
  platform::close_socket(s);
}

TEST_F(LabDiscovery, AFloodOfJunkNeitherStretchesTheSearchNorAddsDevices) {
  process_library().set_search_ending({});  // the protocol's own window, which the flood must not stretch
  floor_.lab.cable(1).run({"ip", "addr", "add", "198.18.1.66/24", "brd", "+", "dev", "eth0"});
  const pid_t flood = floor_.lab.cable(1).spawn([] { flood_from_cable(100000); });
  int error = -1;
  const std::uint32_t start = platform::tick_ms();
  const int result = SearchAllDevices(0, error);
  const std::uint32_t took = platform::tick_ms() - start;
  test::Namespace::join(flood);
  ASSERT_EQ(result, 1) << error;
  EXPECT_EQ(found(), WHOLE_FLOOR) << "the first answer of a device wins; junk makes no device";
  EXPECT_LT(took, COLLECT_MS + WAIT_SECONDS * 1000 + 1500) << "the window bounds the search";
}

}  // namespace
}  // namespace kavesh
