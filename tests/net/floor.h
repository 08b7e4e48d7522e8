#pragma once
// The plant floor that the lab tests share: three devices behind eth1, a
// factory-fresh device at its default 10.1.0.1/8 on the same cable that has
// no route back and answers by broadcast, and two devices behind eth2.

#include <gtest/gtest.h>

#include <string>

#include "kavesh/device_library.h"
#include "kavesh/env_record.h"
#include "protocol/device_table.h"
#include "protocol/discovery.h"
#include "tests/net/private_network.h"
#include "tests/common/process_state.h"

using namespace kavesh::detail;

namespace kavesh::test {

inline constexpr MacAddress LINE1_FIRST = {0x02, 0, 0, 1, 0, 1};
inline constexpr MacAddress FRESH = {0x00, 0x1a, 0x2b, 0xff, 0, 1};
inline constexpr MacAddress LINE2_FIRST = {0x02, 0, 0, 2, 0, 1};
inline const std::string LINE1_ADDRESS = "198.18.1.10";
inline const std::string FRESH_ADDRESS = "10.1.0.1";
inline const std::string LINE2_ADDRESS = "198.18.2.10";

struct Floor {
  Lab lab;
  SimProcess& line1 = lab.add_devices(1, LINE1_ADDRESS, 24, 3, {"--mac", "02:00:00:01:00:01", "--comment", "line 1"});
  SimProcess& fresh = lab.add_devices(1, FRESH_ADDRESS, 8, 1, {"--mac", "00:1a:2b:ff:00:01", "--reply-broadcast"});
  SimProcess& line2 = lab.add_devices(2, LINE2_ADDRESS, 24, 2, {"--mac", "02:00:00:02:00:01", "--comment", "line 2"});

  bool ready() const { return line1.ready() && fresh.ready() && line2.ready(); }
};

// Each test on a floor of its own, with the library's tables empty.
class FloorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(floor_.ready());
    clear_all_device_lists(process_devices());
    rebuild_device_table(process_devices());
    process_library().set_interface_filter({});
    // A search ends once the floor's answers are in; a test of the
    // protocol's own window sets the default ending again.
    process_library().set_search_ending({.settle_ms = 500});
  }
  void TearDown() override {
    process_library().set_interface_filter({});
    process_library().set_search_ending({});
  }

  Floor floor_;
};

}  // namespace kavesh::test
