// Many devices written at once: one result per device, in the single
// exchange's codes, within the slowest device's deadline.
#include <gtest/gtest.h>

#include "operations/batch_write.h"
#include "kavesh/device_library.h"
#include "operations/exchange.h"
#include "kavesh/clock.h"
#include "tests/common/defaults_block.h"
#include "tests/net/floor.h"
#include "tests/common/process_state.h"

using namespace kavesh::detail;

namespace kavesh {
namespace {

// Takes the targets in row order from the table as it stands, so a search or a rebuild has to come
// first. The port goes along with the MAC because it was learnt per device.
std::vector<BatchTarget> every_listed_device() {
  std::vector<BatchTarget> targets;
  for (int i = 0; i < device_row_count(process_devices()); ++i) {
    DeviceSummary row;
    copy_device_row(process_devices(), i, row);
    targets.push_back({row.list_kind, row.mac, row.sender_port});
  }
  return targets;
}

std::string comment_of(const DeviceSummary& row) { return row.comment.data(); }

// The device lists, the interface filter and the search ending belong to the process and not to a
// test, so SetUp clears what an earlier test left and TearDown puts the default ending back.
class BatchWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_all_device_lists(process_devices());
    rebuild_device_table(process_devices());
    process_library().set_interface_filter({});
    // A search ends once the simulators' answers are in: these tests are
    // about the writes, not the search's window.
    process_library().set_search_ending({.settle_ms = 500});
  }
  void TearDown() override { process_library().set_search_ending({}); }

  static void search() {
    int error = -1;
    ASSERT_EQ(SearchAllDevices(0, error), 1);
  }

  static std::vector<BatchOutcome> write_all(const std::string& comment, int parallel) {
    const auto block = test::defaults_block(32, comment);
    return write_environment_batch(process_state(), every_listed_device(), 32, block, parallel);
  }
};

TEST_F(BatchWrite, EveryDeviceGetsTheBlockAndOneResult) {
  test::SimHost sims(0, 20, {"--duplicate", "0.5", "--seed", "5"});
  ASSERT_TRUE(sims.ready());
  search();
  // Checked before the writes because the loops below would pass without testing anything if no
  // device had been listed.
  ASSERT_EQ(device_row_count(process_devices()), 20);
  // Counted after the first search, so descriptors which that search left open are part of the
  // baseline.
  const int descriptors = platform::open_descriptor_count();
  for (const int parallel : {16, 1}) {
    SCOPED_TRACE(parallel);
    // The text differs between the rounds ("batch of 16", then "batch of 1"), so a comment left
    // from the first cannot satisfy the second.
    const std::string comment = "batch of " + std::to_string(parallel);
    const auto outcomes = write_all(comment, parallel);
    ASSERT_EQ(outcomes.size(), 20u);
    for (const BatchOutcome& o : outcomes) {
      EXPECT_EQ(o.result, 1);
      EXPECT_EQ(o.error, 0);
    }
    // The rows still hold what the previous search heard; searching again fetches the comments
    // from the devices themselves.
    search();
    for (int i = 0; i < device_row_count(process_devices()); ++i) {
      DeviceSummary row;
      copy_device_row(process_devices(), i, row);
      EXPECT_EQ(comment_of(row), comment) << "what the device really holds";
    }
  }
  EXPECT_EQ(platform::open_descriptor_count(), descriptors) << "no socket left open";
}

TEST_F(BatchWrite, EachDeviceKeepsItsOwnOutcomeAndDeadline) {
  test::SimHost answering(0, 15, {});
  test::SimHost silent(0, 1, {"--silent", "--mac", "02:00:00:00:01:00"}, 20);
  test::SimHost refusing(0, 1, {"--result", "3", "--mac", "02:00:00:00:02:00"}, 21);
  // A device that answers every request in its own name, for devices it is not.
  test::SimHost meddler(0, 1, {"--answer-all", "--mac", "02:00:00:00:03:00", "--model", "41"}, 22);
  ASSERT_TRUE(answering.ready() && silent.ready() && refusing.ready() && meddler.ready());
  search();
  // The silent device was listed by an earlier search; it answers nothing now.
  DeviceEntry ghost{};
  ghost.mac = ghost.env.mac = {2, 0, 0, 0, 1, 0};
  // The address and MAC match those given to the silent simulator, so the write goes to a host
  // that exists and says nothing.
  ghost.env.reply_address = {127, 0, 0, 30};
  ghost.sender_port = PRIMARY_PORT;
  const std::string lo = "127.0.0.1";
  std::copy(lo.begin(), lo.end(), ghost.local_interface.begin());
  insert_device(process_devices(), LIST_BROADCAST, ghost, 1);
  // Inserting fills the list alone; the row that every_listed_device reads appears with the
  // rebuild.
  rebuild_device_table(process_devices());
  std::vector<BatchTarget> targets;
  // The meddler is there to disturb the others and is not written to itself, which leaves 15
  // answering devices, the ghost and the refusing one: 17.
  for (const BatchTarget& t : every_listed_device())
    if (t.mac != MacAddress{2, 0, 0, 0, 3, 0}) targets.push_back(t);
  ASSERT_EQ(targets.size(), 17u);
  const std::uint32_t start = platform::tick_ms();
  const auto block = test::defaults_block(32, "mixed");
  const auto outcomes = write_environment_batch(process_state(), targets, 32, block, 16);
  // Unsigned subtraction gives the right span even if the tick counter wraps between the two
  // readings.
  const std::uint32_t took = platform::tick_ms() - start;
  // Outcomes are matched to targets by index, so a result credited to the wrong device shows up
  // here.
  for (std::size_t i = 0; i < targets.size(); ++i) {
    SCOPED_TRACE(mac_text(targets[i].mac));
    if (targets[i].mac == MacAddress{2, 0, 0, 0, 1, 0}) {
      EXPECT_EQ(outcomes[i].error, ERR_NO_RESPONSE);
    } else if (targets[i].mac == MacAddress{2, 0, 0, 0, 2, 0}) {
      // The refusing simulator was started with result 3, which the batch reports as this error.
      EXPECT_EQ(outcomes[i].error, ERR_PRODUCT_MISMATCH);
    } else {
      EXPECT_EQ(outcomes[i].result, 1);
    }
  }
  // Just one target stays silent, so one full reply window plus 1500 ms has to cover all 17
  // writes.
  EXPECT_LT(took, REPLY_WINDOW_MS + 1500) << "never longer than the slowest deadline";
}

TEST_F(BatchWrite, DevicesBehindEveryAdapterOfTheFloor) {
  test::Floor floor;
  ASSERT_TRUE(floor.ready());
  search();
  ASSERT_EQ(device_row_count(process_devices()), 6);
  for (const BatchOutcome& o : write_all("whole floor", 16)) EXPECT_EQ(o.result, 1) << o.error;
  search();
  for (int i = 0; i < device_row_count(process_devices()); ++i) {
    DeviceSummary row;
    copy_device_row(process_devices(), i, row);
    EXPECT_EQ(comment_of(row), "whole floor") << mac_text(row.mac);
  }
}

}  // namespace
}  // namespace kavesh
