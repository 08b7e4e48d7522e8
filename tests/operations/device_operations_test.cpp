// The device operations against kavesh-sim, each test in its own namespace.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <fstream>
#include <netinet/in.h>
#include <thread>

#include "kavesh/env_item.h"
#include "kavesh/env_writer.h"
#include "kavesh/model_defaults.h"
#include "protocol/discovery.h"
#include "kavesh/device_library.h"
#include "protocol/device_table.h"
#include "kavesh/clock.h"
#include "protocol/interfaces.h"
#include "protocol/item_merge.h"
#include "tests/common/defaults_block.h"
#include "tests/common/temp_dir.h"
#include "tests/net/private_network.h"
#include "tests/operations/result_codes.h"
#include "tests/common/process_state.h"

using namespace kavesh::detail;

namespace kavesh {
namespace {

using test::SimHost;

// A simulator started without --mac counts its devices' hardware addresses up from
// 02:00:00:00:00:01, so with two devices the first answers as FIRST and the second as SECOND.
const MacAddress FIRST = {2, 0, 0, 0, 0, 1};
// A type the tool does not know, which a device may carry all the same.
constexpr auto UNKNOWN_ITEM = static_cast<ItemType>(99);

// Takes the type as a plain byte so that a test can build an item of a type the tool has no name
// for, such as 99. The buffer must have its full encoded size before encode_item writes into it.
std::vector<std::uint8_t> test_item(std::uint8_t type, std::uint8_t index, std::vector<std::uint8_t> value) {
  std::vector<std::uint8_t> item(encoded_item_size(value.size()));
  encode_item(item, static_cast<ItemType>(type), index, value);
  return item;
}
const MacAddress SECOND = {2, 0, 0, 0, 0, 2};

// A device environment as a .bin file for kavesh-sim --environment.
std::string block_file(const test::TempDir& temp, const std::string& name, const std::vector<std::uint8_t>& block) {
  const std::string file = temp.path(name);
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before its path is handed to a simulator.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(block.data()),
                                              static_cast<std::streamsize>(block.size()));
  return file;
}


// Quiet this long after the last answer, a search has heard every simulator.
constexpr int SETTLE_MS = 500;

// Runs the operations on the process-wide device list. A test starts its simulators, searches to
// fill the list, performs the operation and, where it checks what the device kept, usually
// searches again, because entry() and comment_of() read the list and not the device.
class DeviceOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lists belong to the process and outlive a test; a row left by an earlier test would let
    // an operation find a device that no longer runs.
    clear_all_device_lists(process_devices());
    rebuild_device_table(process_devices());
    // These tests are about the operations, not the search's window: a
    // search ends once the simulators' answers are in.
    process_library().set_search_ending({.settle_ms = SETTLE_MS});
    // The baseline is taken before the test body starts a simulator or opens a socket. Tests that
    // compare the descriptor count with it do so after their operations, to show that these closed
    // what they opened.
    descriptors_ = platform::open_descriptor_count();
    library_ = platform::socket_library_counts();
  }

  // After every outcome no socket is open and every start of the socket library had its stop.
  void TearDown() override {
    // The shortened search ending was set on the process-wide library too, so it is put back for
    // whatever runs next in this process.
    process_library().set_search_ending({});
    for (int i = 0; i < process_interface_table().count; ++i) {
      EXPECT_EQ(process_interface_table().interfaces[i].primary_socket, platform::NO_SOCKET);
      EXPECT_EQ(process_interface_table().interfaces[i].secondary_socket, platform::NO_SOCKET);
    }
    // Both counters run on from test to test, so the growth since SetUp is compared and not the
    // totals: 5 starts and 5 stops before, 8 and 8 now, is 3 against 3.
    const auto now = platform::socket_library_counts();
    EXPECT_EQ(now.starts - library_.starts, now.stops - library_.stops);
  }

  // A failed ASSERT here leaves this helper and not the calling test, which goes on with whatever
  // the list then holds.
  void search() {
    int error = -1;
    ASSERT_EQ(SearchAllDevices(0, error), 1);
  }

  // Takes the list kind from the device's row; a device without a row is still passed on, as a
  // broadcast one, so that the refusal comes from SendEnvironmentData itself. The product code is
  // separate from the block, which lets a test give one that does not match it.
  int send(const MacAddress& target, const std::vector<std::uint8_t>& block, int& error, int product_code = 32) {
    const DeviceSummary* row = find_device_row(process_devices(), target);
    return SendEnvironmentData(row ? row->list_kind : LIST_BROADCAST, target, product_code, block.data(),
                               static_cast<int>(block.size()), 0, error);
  }

  // Looks in the broadcast list and dereferences the result unchecked, so a search must have
  // listed the device first. A device known from a directed search alone is not found here.
  const DeviceEntry& entry(const MacAddress& mac) { return *find_device_entry(process_devices(), LIST_BROADCAST, mac); }

  std::string comment_of(const MacAddress& mac) {
    return reinterpret_cast<const char*>(entry(mac).env.comment.data());
  }

  int descriptors_ = 0;
  platform::SocketLibraryCounts library_{};
};

TEST_F(DeviceOperations, EnvironmentWriteIsStoredByTheDevice) {
  SimHost sim(0, 2, {});
  ASSERT_TRUE(sim.ready());
  search();
  int error = -1;
  // Writing to the second of two devices and then reading both shows that the hardware address
  // picks the receiver: FIRST must keep its empty comment.
  ASSERT_EQ(send(SECOND, test::defaults_block(32, "line 7"), error), 1);
  EXPECT_EQ(error, 0);
  search();
  EXPECT_EQ(comment_of(SECOND), "line 7");
  EXPECT_EQ(comment_of(FIRST), "");
  EXPECT_EQ(platform::open_descriptor_count(), descriptors_);
}

TEST_F(DeviceOperations, EveryResultByteGivesItsCode) {
  for (const auto& [result, code] : test::RESULT_CODES) {
    SCOPED_TRACE(result);
    // The result byte is a start option of the simulator, so each round starts its own, which ends
    // with the round. The odd starting value of error shows whether the operation really stored a
    // code, above all the 0 of a success.
    SimHost sim(0, 1, {"--result", std::to_string(result)});
    ASSERT_TRUE(sim.ready());
    search();
    int error = 12345;
    EXPECT_EQ(send(FIRST, test::defaults_block(32), error), code == 0 ? 1 : -1);
    EXPECT_EQ(error, code);
  }
}

TEST_F(DeviceOperations, FormsOfTheRequest) {
  struct Form {
    const char* name;
    std::vector<std::string> args;
    int model;
    std::size_t min_block;
  };
  const Form forms[] = {
      {"fragments to a device with capability 6", {"--capabilities", "6"}, 58, 5000},
      {"whole to a device without it", {"--capabilities", "2"}, 57, 3000},
      {"in clear to a device that answers in clear", {"--plain"}, 32, 0},
      {"secondary socket for a multi-port model", {"--model", "58"}, 58, 0},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    std::vector<std::string> args = f.args;
    // The model is added unless the form already names it. The first form becomes "--capabilities
    // 6 --model 58", the last stays as it is, and model 32 needs no option.
    if (f.model != 32 && std::find(args.begin(), args.end(), "--model") == args.end()) {
      args.push_back("--model");
      args.push_back(std::to_string(f.model));
    }
    SimHost sim(0, 1, args);
    ASSERT_TRUE(sim.ready());
    search();
    const auto block = test::defaults_block(f.model, "written");
    // Guards the meaning of the form: a block that shrank below this size might fit in one
    // datagram, and the test would pass without having tried fragments or a large whole request.
    ASSERT_GE(block.size(), f.min_block);
    int error = -1;
    EXPECT_EQ(send(FIRST, block, error, f.model), 1) << error;
    search();
    EXPECT_EQ(comment_of(FIRST), "written");
  }
}

TEST_F(DeviceOperations, RefusalsBeforeAnySocketIsOpened) {
  SimHost sim(0, 1, {});
  ASSERT_TRUE(sim.ready());
  search();
  // Counted after the search, which starts the socket library itself; from here on a single
  // further start means that a refusal came too late.
  const auto before = platform::socket_library_counts();
  int error = 0;
  // One byte more than a request can carry, the smallest block that must be refused for its
  // length.
  EXPECT_EQ(send(FIRST, std::vector<std::uint8_t>(PAYLOAD_ROOM + 1, 0), error), -1);
  EXPECT_EQ(error, ERR_DATA_TOO_LONG);
  EXPECT_EQ(SendEnvironmentData(LIST_DIRECTED, FIRST, 32, nullptr, 0, 0, error), -1) << "only in the other list";
  EXPECT_EQ(error, ERR_NO_DEVICE);
  EXPECT_EQ(StoreDeviceRecord({9, 9, 9, 9, 9, 9}, "ab", 0, error), -1);
  EXPECT_EQ(error, ERR_NO_DEVICE) << "an unknown device before a bad password";
  EXPECT_EQ(StoreDeviceRecord(FIRST, "abc", 0, error), -1);
  EXPECT_EQ(error, ERR_PASSWORD_LENGTH);
  // The old password fits the length rule and the new one, of two characters, does not, so both
  // arguments have to be checked. Then FIRST is listed, and it is the product code 19 that brings
  // ERR_NO_DEVICE.
  EXPECT_EQ(WritePasswords(FIRST, "good1", "no", 0, error), -1);
  EXPECT_EQ(error, ERR_PASSWORD_LENGTH);
  EXPECT_EQ(WriteFactoryDefaults(FIRST, 19, 0, error), -1);
  EXPECT_EQ(error, ERR_NO_DEVICE);
  EXPECT_EQ(platform::socket_library_counts().starts, before.starts);
}

TEST_F(DeviceOperations, ProductCode57ChoosesTheSecondarySocket) {
  SimHost sim(0, 1, {});  // answers on 50005 only
  ASSERT_TRUE(sim.ready());
  search();
  int error = 0;
  // The block is still one of model 32; only the product code argument says 57. The argument
  // therefore decides the socket, and the request goes where this simulator does not listen.
  EXPECT_EQ(send(FIRST, test::defaults_block(32), error, 57), -1);
  EXPECT_EQ(error, ERR_NO_RESPONSE);
}

TEST_F(DeviceOperations, DeviceThatStopsAnsweringAfterTheSearch) {
  auto sim = std::make_unique<SimHost>(0, 1, std::vector<std::string>{});
  ASSERT_TRUE(sim->ready());
  search();
  // Stopped after the search, so its row remains and the request passes the lookup. Without the
  // row the error would be ERR_NO_DEVICE, at once, and no wait would be measured.
  sim->stop();
  int error = 0;
  std::uint32_t start = platform::tick_ms();
  EXPECT_EQ(send(FIRST, test::defaults_block(32), error), -1);
  EXPECT_EQ(error, ERR_NO_RESPONSE);
  // The write waits 3 s; the lower bound allows 100 ms for coarse timing. The unsigned difference
  // stays right even if the tick counter wraps between the two readings.
  EXPECT_GE(platform::tick_ms() - start, 2900u);
  EXPECT_LT(platform::tick_ms() - start, 5000u);
  start = platform::tick_ms();
  EXPECT_EQ(ReadDeviceData(FIRST, 0, error), -1);
  EXPECT_EQ(error, ERR_NO_RESPONSE);
  EXPECT_GE(platform::tick_ms() - start, 1900u);
  EXPECT_LT(platform::tick_ms() - start, 2950u);  // the data read waits 2 s, not 3
  EXPECT_EQ(platform::open_descriptor_count(), descriptors_);
}

TEST_F(DeviceOperations, ForeignDatagramsDoNotStretchTheWait) {
  auto sim = std::make_unique<SimHost>(0, 1, std::vector<std::string>{});
  ASSERT_TRUE(sim->ready());
  search();
  sim->stop();
  std::atomic<bool> stop{false};
  // Sends junk to the primary port on the loopback address every 100 ms. A wait that began anew
  // with each datagram would not end while this runs. The thread uses stop by reference and must
  // be joined before the test returns, so the checks up to the join may not be ASSERTs.
  std::thread noise([&] {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(PRIMARY_PORT);
    to.sin_addr.s_addr = htonl(0x7F000001);
    const char junk[40] = "not for you";
    while (!stop) {
      sendto(s, junk, sizeof junk, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      platform::sleep_ms(100);
    }
    close(s);
  });
  int error = 0;
  const std::uint32_t start = platform::tick_ms();
  EXPECT_EQ(send(FIRST, test::defaults_block(32), error), -1);
  // Measured before the thread is told to stop, since joining it can take another 100 ms that do
  // not belong to the wait.
  const std::uint32_t elapsed = platform::tick_ms() - start;
  stop = true;
  noise.join();
  EXPECT_EQ(error, ERR_NO_RESPONSE);
  EXPECT_GE(elapsed, 2900u);
  EXPECT_LT(elapsed, 4500u) << "the window ends the wait although datagrams keep coming";
}

TEST_F(DeviceOperations, AnotherDevicesReplyFirstThenTheTargets) {
  // The delay makes the real devices answer after the meddler, which replies to requests for
  // others with result 3. If the first reply counted, the write would fail with that result's
  // code.
  SimHost sims(0, 2, {"--delay-ms", "150"});
  SimHost meddler(0, 1, {"--mac", "02:00:00:00:00:30", "--answer-all", "--result", "3"}, 20);
  ASSERT_TRUE(sims.ready() && meddler.ready());
  search();
  int error = -1;
  EXPECT_EQ(send(FIRST, test::defaults_block(32), error), 1) << "the target's own answer decides";
  EXPECT_EQ(error, 0);
}

TEST_F(DeviceOperations, LostAndDuplicatedDatagramsNeverHang) {
  SimHost sim(0, 1, {"--drop", "0.5", "--duplicate", "0.5", "--seed", "7"});
  ASSERT_TRUE(sim.ready());
  int error = -1;
  // With half the datagrams dropped one search may hear nothing, so it is tried up to ten times.
  // The count must then be exactly 1: duplicated answers do not list the device twice.
  for (int tries = 0; tries < 10 && device_row_count(process_devices()) == 0; ++tries) search();
  ASSERT_EQ(device_row_count(process_devices()), 1);
  int succeeded = 0;
  for (int i = 0; i < 6; ++i) {
    const std::uint32_t start = platform::tick_ms();
    const int result = send(FIRST, test::defaults_block(32), error);
    // Under loss a write may succeed or time out, but no other error may appear. The time limit
    // holds for both outcomes, and the sum below asks for at least one success in six.
    EXPECT_TRUE(result == 1 || error == ERR_NO_RESPONSE) << error;
    EXPECT_LT(platform::tick_ms() - start, 5000u);
    succeeded += result == 1;
  }
  EXPECT_GT(succeeded, 0);
  EXPECT_EQ(platform::open_descriptor_count(), descriptors_);
}

TEST_F(DeviceOperations, StoreRecordMergesTheDevicesOwnItemsAndAddsOneGuid) {
  test::TempDir temp;
  // The device's environment holds an item this tool never produces.
  auto block = test::defaults_block(32, "own", "");
  const auto unknown = test_item(99, 1, {1, 2, 3, 4, 5});
  block.insert(block.end(), unknown.begin(), unknown.end());
  // Capability 10 is what lets the record write add a GUID item; the test without it below expects
  // none.
  SimHost sim(0, 1, {"--environment", block_file(temp, "own.bin", block), "--capabilities", "6,10"});
  ASSERT_TRUE(sim.ready());
  search();
  int error = -1;
  ASSERT_EQ(StoreDeviceRecord(FIRST, "pass1234", 0, error), 1) << error;
  search();
  const DeviceEntry& stored = entry(FIRST);
  const Bytes payload = Bytes(stored.payload);
  EXPECT_TRUE(find_env_item(UNKNOWN_ITEM, 1, payload)) << "the unknown item travelled back";
  const auto guid = find_env_item(ItemType::guid, 0, payload);
  ASSERT_TRUE(guid);
  // find_env_item gives the offset where the item starts. The item takes 16 bytes, so in a payload
  // of 500 bytes it must start at 484 to be the last one.
  EXPECT_EQ(*guid + 16, payload.size()) << "one GUID item, last";
  // Its own GUID item is kept and no second one is added.
  ASSERT_EQ(StoreDeviceRecord(FIRST, nullptr, 0, error), 1);
  search();
  const DeviceEntry& again = entry(FIRST);
  const Bytes second = Bytes(again.payload);
  // The same offset and the same total size together rule out a second GUID item, which would have
  // made the payload 16 bytes longer.
  EXPECT_EQ(find_env_item(ItemType::guid, 0, second), guid);
  EXPECT_EQ(second.size(), payload.size());
}

TEST_F(DeviceOperations, AFullEnvironmentIsStoredBackWithoutTheGuidItem) {
  test::TempDir temp;
  // A device environment of 9 832 bytes: the record write's own items fit
  // beside it in one request, the GUID item does not.
  auto block = test::defaults_block(32, "full", "");
  // The filler's value is what remains after the defaults and the item's own overhead. With
  // defaults of 832 bytes the whole filler item would take 9000, its value ITEM_OVERHEAD less. The
  // assertion below fails if that sum no longer comes out.
  const std::size_t filler_value = 9832 - block.size() - ITEM_OVERHEAD;
  const auto filler = test_item(99, 1, std::vector<std::uint8_t>(filler_value, 0x5a));
  block.insert(block.end(), filler.begin(), filler.end());
  ASSERT_EQ(block.size(), 9832u);
  SimHost sim(0, 1, {"--environment", block_file(temp, "full.bin", block), "--capabilities", "6,10"});
  ASSERT_TRUE(sim.ready());
  search();
  int error = -1;
  ASSERT_EQ(StoreDeviceRecord(FIRST, nullptr, 0, error), 1) << error;
  search();
  const Bytes stored = Bytes(entry(FIRST).payload);
  EXPECT_FALSE(find_env_item(ItemType::guid, 0, stored)) << "no room: the block goes without it";
  EXPECT_TRUE(find_env_item(UNKNOWN_ITEM, 1, stored));
}

TEST_F(DeviceOperations, NoGuidWithoutCapability10) {
  SimHost sim(0, 1, {"--capabilities", "6"});
  ASSERT_TRUE(sim.ready());
  search();
  int error = -1;
  ASSERT_EQ(StoreDeviceRecord(FIRST, nullptr, 0, error), 1) << error;
  search();
  EXPECT_FALSE(find_env_item(ItemType::guid, 0, Bytes(entry(FIRST).payload)));
}

TEST_F(DeviceOperations, PasswordPlacementAndRefusal) {
  SimHost sim(0, 1, {"--password", "s3cret"});
  ASSERT_TRUE(sim.ready());
  search();
  int error = 0;
  // Six characters satisfy the length rule, so this request does reach the device, and the
  // mismatch is the device's own answer and not a local refusal.
  EXPECT_EQ(StoreDeviceRecord(FIRST, "wrong1", 0, error), -1);
  EXPECT_EQ(error, ERR_PASSWORD_MISMATCH);
  EXPECT_EQ(StoreDeviceRecord(FIRST, "s3cret", 0, error), 1);
  // A record whose first slot is empty sends no password, whatever was given.
  SimHost open_device(0, 1, {"--mac", "02:00:00:00:00:40"}, 30);
  // The second simulator started after the first search; without another one it would have no row
  // to store to.
  search();
  EXPECT_EQ(StoreDeviceRecord({2, 0, 0, 0, 0, 0x40}, "given1", 0, error), 1);
  EXPECT_EQ(entry({2, 0, 0, 0, 0, 0x40}).env.password_1, (Field<10>{}));
}

TEST_F(DeviceOperations, FactoryDefaultsLeaveTheRepliesRecord) {
  SimHost sim(0, 1, {"--comment", "before", "--result", "4"});
  ASSERT_TRUE(sim.ready());
  search();
  int error = 0;
  EXPECT_EQ(WriteFactoryDefaults(FIRST, 32, 0, error), -1);
  EXPECT_EQ(error, ERR_DEVICE_RESULT_4);
  EXPECT_EQ(comment_of(FIRST), "before") << "the device kept its environment and said so";
}

TEST_F(DeviceOperations, FactoryDefaultsWritten) {
  SimHost sim(0, 1, {"--comment", "before"});
  ASSERT_TRUE(sim.ready());
  search();
  int error = -1;
  EXPECT_EQ(WriteFactoryDefaults(FIRST, 32, 0, error), 1);
  // No search lies between the write and this check, so the empty comment was put into the entry
  // by the operation itself.
  EXPECT_EQ(comment_of(FIRST), "");
  EXPECT_EQ(error, 0);
}

TEST_F(DeviceOperations, PasswordWrite) {
  SimHost sim(0, 1, {"--password", "old-pw"});
  ASSERT_TRUE(sim.ready());
  search();
  int error = 0;
  EXPECT_EQ(WritePasswords(FIRST, "wrong", "new-pw", 0, error), -1);
  EXPECT_EQ(error, ERR_PASSWORD_MISMATCH);
  EXPECT_EQ(WritePasswords(FIRST, "old-pw", "new-pw", 0, error), 1);
  // Setting an empty password is allowed and removes the protection, but the device accepts it
  // only with the password now in force, which proves that the previous write took effect.
  EXPECT_EQ(WritePasswords(FIRST, "new-pw", "", 0, error), 1) << "the new password is in force";
}

TEST_F(DeviceOperations, APasswordWriteThatTookEffectIsNotReportedAsAMismatch) {
  // The answer to the first copy is lost; the second copy meets the new password.
  SimHost sim(0, 1, {"--password", "old-pw", "--lose-first-write-answer"});
  ASSERT_TRUE(sim.ready());
  search();
  int error = -1;
  // The second copy carries the old password to a device that already has the new one and would be
  // refused for it. The operation must still report the success of the first copy.
  EXPECT_EQ(WritePasswords(FIRST, "old-pw", "new-pw", 0, error), 1) << error;
  EXPECT_EQ(error, 0);
  // A real mismatch stays one, and changes nothing.
  EXPECT_EQ(WritePasswords(FIRST, "wrong", "other", 0, error), -1);
  EXPECT_EQ(error, ERR_PASSWORD_MISMATCH);
  EXPECT_EQ(WritePasswords(FIRST, "new-pw", "", 0, error), 1) << "the new password was in force";
}

TEST_F(DeviceOperations, ARecordCanBeStoredWithThePasswordJustSet) {
  SimHost sim(0, 1, {});
  ASSERT_TRUE(sim.ready());
  search();
  int error = -1;
  ASSERT_EQ(WritePasswords(FIRST, "", "new-pw", 0, error), 1) << error;
  search();
  // The device reports that a password is in force, never which one.
  EXPECT_EQ(entry(FIRST).env.password_1, (Field<10>{'*', '*', '*', '*', '*', '*', '*', '*'}));
  // The record read back holds eight asterisks although the password has six characters, so
  // neither the text nor its length can be taken from it. The store has to send the password given
  // by the caller: a wrong one is refused, the right one accepted.
  EXPECT_EQ(StoreDeviceRecord(FIRST, "wrong1", 0, error), -1);
  EXPECT_EQ(error, ERR_PASSWORD_MISMATCH);
  EXPECT_EQ(StoreDeviceRecord(FIRST, "new-pw", 0, error), 1) << error;
}

TEST_F(DeviceOperations, DataRead) {
  SimHost sim(0, 1, {});
  ASSERT_TRUE(sim.ready());
  search();
  int error = -1;
  ASSERT_EQ(ReadDeviceData(FIRST, 0, error), 1);
  // A reference to an area that later reads share, so the last check sees whatever the failed read
  // left there without fetching it again.
  const DeviceDataArea& area = device_data_area();
  EXPECT_EQ(area.table49_count, 3);
  EXPECT_EQ(area.table51_count, 2);
  EXPECT_EQ(area.table49[2][0], 0x4B);
  EXPECT_EQ(area.blob[0], FIRST[5]);
  EXPECT_EQ(ReadDeviceData({9, 9, 9, 9, 9, 9}, 0, error), -1);
  EXPECT_EQ(area.table49_count, 3) << "an unknown target leaves the area as it was";
}

TEST_F(DeviceOperations, ADataBlockThatDoesNotReadIsAFailure) {
  SimHost sim(0, 1, {"--garbled-data"});
  ASSERT_TRUE(sim.ready());
  search();
  int error = 0;
  EXPECT_EQ(ReadDeviceData(FIRST, 0, error), -1);
  // The device did answer, so this must not be reported as ERR_NO_RESPONSE.
  EXPECT_EQ(error, ERR_DATA_UNREADABLE);
}

TEST_F(DeviceOperations, DataReadWithAFailingResultKeepsTheData) {
  SimHost sim(0, 1, {"--result", "4"});
  ASSERT_TRUE(sim.ready());
  search();
  int error = 0;
  EXPECT_EQ(ReadDeviceData(FIRST, 0, error), -1);
  EXPECT_EQ(error, ERR_DEVICE_RESULT_4);
  EXPECT_EQ(device_data_area().table49_count, 3);
}

TEST_F(DeviceOperations, WriteSurvivesASimulatorRestart) {
  test::TempDir temp;
  {
    // The inner block ends the first simulator before its successor starts in the same place. The
    // directory is declared outside it and so outlives both; what the second one reports can have
    // come only from there.
    SimHost sim(0, 1, {"--persist", temp.dir().string()});
    ASSERT_TRUE(sim.ready());
    search();
    int error = -1;
    ASSERT_EQ(send(FIRST, test::defaults_block(32, "kept"), error), 1);
  }
  SimHost restarted(0, 1, {"--persist", temp.dir().string()});
  ASSERT_TRUE(restarted.ready());
  search();
  EXPECT_EQ(comment_of(FIRST), "kept");
}

}  // namespace
}  // namespace kavesh
