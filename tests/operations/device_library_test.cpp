// Library objects keep what they found and their settings apart, from the
// process-wide library and from each other, also on two threads at once.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <thread>

#include "kavesh/device_library.h"
#include "tests/common/defaults_block.h"
#include "kavesh/key_base.h"
#include "tests/common/temp_dir.h"
#include "tests/net/floor.h"
#include "tests/net/private_network.h"

namespace kavesh {
namespace {

constexpr std::size_t FLOOR_DEVICES = 6;

class LibraryObjects : public test::FloorTest {};

int write_comment(DeviceLibrary& library, const MacAddress& mac, const std::string& comment, int& error) {
  const DeviceSummary* row = library.find_row(mac);
  if (!row) return error = ERR_NO_DEVICE, -1;
  return library.send_environment(row->list_kind, mac, 32, test::defaults_block(32, comment), row->sender_port,
                                  error);
}

TEST_F(LibraryObjects, EachObjectKeepsItsOwnDevicesAndSettings) {
  DeviceLibrary own;
  own.set_interface_filter({198, 18, 2, 1});
  int error = -1;
  ASSERT_EQ(own.search_all(0, error), 1) << error;
  EXPECT_EQ(own.rows().size(), 2u) << "only the devices behind eth2";
  EXPECT_TRUE(process_library().rows().empty());

  ASSERT_EQ(SearchAllDevices(0, error), 1) << error;
  EXPECT_EQ(process_library().rows().size(), FLOOR_DEVICES) << "the object's filter is its own";
  EXPECT_EQ(own.rows().size(), 2u);

  EXPECT_EQ(write_comment(own, test::LINE2_FIRST, "own object", error), 1) << error;
  EXPECT_EQ(write_comment(own, test::LINE1_FIRST, "not found by it", error), -1);
  EXPECT_EQ(error, ERR_NO_DEVICE);

  own.forget_devices();
  EXPECT_TRUE(own.rows().empty());
  EXPECT_EQ(process_library().rows().size(), FLOOR_DEVICES);
  ASSERT_EQ(SearchAllDevices(0, error), 1);
  const DeviceSummary* row = process_library().find_row(test::LINE2_FIRST);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->comment.data(), "own object");
}

// The key base is a setting of each library object: one set to a device's
// key base reads and writes it, another in the same process (under the
// build's) does not, and the process-wide one is left as it was.
TEST(LibraryKeyBase, EachObjectEnciphersWithItsOwn) {
  constexpr const char* OTHER_KEY_BASE = "00112233445566778899aabbccdd";
  test::TempDir temp;
  std::ofstream(temp.path("key")) << OTHER_KEY_BASE << "\n";
  test::SimHost sim(0, 1, {"--key-base-file", temp.path("key")});
  ASSERT_TRUE(sim.ready());
  const std::string address = sim.device_address(0);
  DeviceLibrary keyed;
  keyed.set_key_base(*parse_key_base(OTHER_KEY_BASE));
  DeviceLibrary usual;
  auto details = std::make_unique<DeviceDetails>();
  int error = 0;
  ASSERT_EQ(keyed.search_by_address(1, {}, address, 0, error), 1) << error;
  ASSERT_EQ(keyed.rows().size(), 1u);
  ASSERT_TRUE(keyed.details(keyed.rows()[0], *details));
  EXPECT_EQ(details->parse_result, 1) << "its answer deciphers under the device's key base";
  const MacAddress mac = keyed.rows()[0].mac;
  EXPECT_EQ(write_comment(keyed, mac, "keyed", error), 1) << error;

  const bool found = usual.search_by_address(1, {}, address, 0, error) == 1 && !usual.rows().empty();
  EXPECT_TRUE(!found || !usual.details(usual.rows()[0], *details) || details->parse_result != 1)
      << "under the build's key base the answer does not read";
  if (found) {
    EXPECT_EQ(write_comment(usual, mac, "usual", error), -1) << "nor does the device read its write";
  }
  EXPECT_NE(key_base_in_force(), *parse_key_base(OTHER_KEY_BASE)) << "the process-wide key base is not touched";

  ASSERT_EQ(keyed.search_by_address(1, {}, address, 0, error), 1);
  ASSERT_TRUE(keyed.details(keyed.rows()[0], *details));
  EXPECT_STREQ(keyed.rows()[0].comment.data(), "keyed");
}

// A program that never configured a key base, with a malformed variable:
// threads that first need the key base at once all come to one answer, and
// the library's operations fail with an error to report, nothing sent and
// the process not ended. An object with a key base of its own goes on.
TEST(LibraryKeyBase, AMalformedVariableFailsTheOperationsInsteadOfEndingTheProcess) {
  test::SimHost sim(0, 1, {});
  ASSERT_TRUE(sim.ready());
  const std::string address = sim.device_address(0);
  ASSERT_EQ(configure_key_base(), "");
  const KeyBase usual = key_base_in_force().value();
  forget_key_base();
  ::setenv(KEY_BASE_VARIABLE, "not 28 hex digits", 1);
  std::vector<std::optional<KeyBase>> seen(8);
  {
    std::vector<std::thread> threads;
    for (auto& s : seen) threads.emplace_back([&s] { s = key_base_in_force(); });
    for (auto& t : threads) t.join();
  }
  for (const auto& s : seen) EXPECT_FALSE(s.has_value());
  std::string problem;
  EXPECT_FALSE(key_base_in_force(&problem));
  EXPECT_NE(problem.find(KEY_BASE_VARIABLE), std::string::npos) << problem;

  DeviceLibrary library;
  int error = 0;
  EXPECT_EQ(library.search_all(0, error), -1);
  EXPECT_EQ(error, ERR_KEY_BASE);
  error = 0;
  EXPECT_EQ(library.search_by_address(1, {}, address, 0, error), -1);
  EXPECT_EQ(error, ERR_KEY_BASE);
  const auto outcomes = library.write_batch({{LIST_DIRECTED, {}, 0}}, 32, {}, 1);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].error, ERR_KEY_BASE);
  library.set_key_base(usual);
  EXPECT_EQ(library.search_by_address(1, {}, address, 0, error), 1) << "its own key base serves: " << error;

  ::unsetenv(KEY_BASE_VARIABLE);
  // The threads that come first after a reset agree on the one key base.
  forget_key_base();
  {
    std::vector<std::thread> threads;
    for (auto& s : seen) threads.emplace_back([&s] { s = key_base_in_force(); });
    for (auto& t : threads) t.join();
  }
  for (const auto& s : seen) EXPECT_EQ(s, usual);
}

TEST_F(LibraryObjects, TwoThreadsSearchAndWriteAtOnce) {
  struct Outcome {
    std::size_t found = 0;
    int search = 0, write = 0, error = 0;
  };
  Outcome outcomes[2];
  const MacAddress targets[2] = {test::LINE1_FIRST, test::LINE2_FIRST};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      DeviceLibrary library;
      Outcome& o = outcomes[i];
      o.search = library.search_all(0, o.error);
      o.found = library.rows().size();
      if (o.search == 1) o.write = write_comment(library, targets[i], "thread " + std::to_string(i), o.error);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outcomes[i].search, 1);
    EXPECT_EQ(outcomes[i].found, FLOOR_DEVICES) << "one waited for the ports instead of losing answers";
    EXPECT_EQ(outcomes[i].write, 1) << outcomes[i].error;
  }
  EXPECT_TRUE(process_library().rows().empty());
  int error = -1;
  ASSERT_EQ(SearchAllDevices(0, error), 1);
  for (int i = 0; i < 2; ++i)
    EXPECT_STREQ(process_library().find_row(targets[i])->comment.data(), ("thread " + std::to_string(i)).c_str());
}

}  // namespace
}  // namespace kavesh
