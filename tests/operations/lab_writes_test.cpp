// Writes on a network that looks like a plant floor: each device is written
// through the adapter that found it, and what the device reports afterwards
// is what was sent.
#include <gtest/gtest.h>

#include "kavesh/device_library.h"
#include "tests/common/defaults_block.h"
#include "tests/net/floor.h"
#include "tests/common/process_state.h"

using namespace kavesh::detail;

namespace kavesh {
namespace {


// Searches a simulated network, writes a settings block to one device by its hardware address,
// then judges the write by the device's log and by a second search. Both helpers work on the
// process-wide device table. A write takes its list kind and sender port from the row an earlier
// search left there, so a search has to come first. Reading a comment back runs a new search,
// which refreshes the same rows.
class LabWrites : public test::FloorTest {
 protected:
  static int write(const MacAddress& target, const std::string& comment, int& error) {
    const DeviceSummary* row = find_device_row(process_devices(), target);
    // The assignment binds tighter than the comma, so the error code is stored first and -1 is
    // what gets returned.
    if (!row) return error = ERR_NO_DEVICE, -1;
    const auto block = test::defaults_block(32, comment);
    return SendEnvironmentData(row->list_kind, target, 32, block.data(), static_cast<int>(block.size()),
                               row->sender_port, error);
  }

  static std::string comment_after_new_search(const MacAddress& mac) {
    int error = -1;
    EXPECT_EQ(SearchAllDevices(0, error), 1);
    const DeviceSummary* row = find_device_row(process_devices(), mac);
    // A lost device gives a text that no test writes as a comment, so the comparison fails instead
    // of a null row being read.
    return row ? row->comment.data() : "(not found)";
  }
};

TEST_F(LabWrites, EachDeviceIsWrittenThroughItsOwnAdapter) {
  int error = -1;
  ASSERT_EQ(SearchAllDevices(0, error), 1);
  struct Target {
    const char* name;
    MacAddress mac;
    const test::SimProcess& sim;
    const char* request;  // from where to where: the device's own address on its adapter's subnet
  };
  const Target targets[] = {
      {"behind eth1", test::LINE1_FIRST, floor_.line1, "198.18.1.1:50005 -> 198.18.1.10"},
      {"foreign subnet, answers by broadcast", test::FRESH, floor_.fresh, "198.18.1.1:50005 -> broadcast"},
      {"behind eth2", test::LINE2_FIRST, floor_.line2, "198.18.2.1:50005 -> 198.18.2.10"},
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(write(t.mac, t.name, error), 1) << error;
    EXPECT_EQ(error, 0);
    const std::string log = t.sim.log();
    EXPECT_NE(log.find(std::string(t.request) + " port 50005: command 3"), std::string::npos) << log;
  }
  EXPECT_EQ(floor_.line2.log().find("198.18.1.1:"), std::string::npos) << "nothing of eth1 reached eth2's cable";
  // Read back only after all three writes, so a write that also landed on another device would
  // show as the wrong comment there.
  for (const Target& t : targets) EXPECT_EQ(comment_after_new_search(t.mac), t.name);
}

TEST_F(LabWrites, DeviceFoundByAddressIsWrittenByAddress) {
  int error = -1;
  ASSERT_EQ(SearchDeviceByAddress(1, {}, "198.18.2.11", 0, error), 1);
  const MacAddress second = {0x02, 0, 0, 2, 0, 2};
  // The write passes this list kind on, so it is pinned down before anything is sent.
  ASSERT_EQ(find_device_row(process_devices(), second)->list_kind, LIST_DIRECTED);
  EXPECT_EQ(write(second, "by address", error), 1) << error;
  EXPECT_NE(floor_.line2.log().find("198.18.2.1:50005 -> 198.18.2.11 port 50005: command 3"), std::string::npos);
  EXPECT_EQ(comment_after_new_search(second), "by address");
}

TEST_F(LabWrites, ARefusingForeignSubnetDeviceIsNotReportedAsWritten) {
  // A second factory-fresh device, behind eth2, that refuses every write.
  const test::SimProcess& refusing = floor_.lab.add_devices(
      2, "10.1.0.1", 8, 1, {"--mac", "00:1a:2b:ff:00:02", "--reply-broadcast", "--result", "3"});
  ASSERT_TRUE(refusing.ready());
  int error = -1;
  ASSERT_EQ(SearchAllDevices(0, error), 1);
  // The device answers result 3, which has to come back as -1 with ERR_PRODUCT_MISMATCH even
  // though its reply arrives by broadcast.
  EXPECT_EQ(write({0x00, 0x1a, 0x2b, 0xff, 0, 2}, "refused", error), -1);
  EXPECT_EQ(error, ERR_PRODUCT_MISMATCH);
}

}  // namespace
}  // namespace kavesh
