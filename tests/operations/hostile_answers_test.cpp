// Answers that are not the answer: a late answer to a search, another host
// answering in a device's name, a device that moved, a host answering a
// search for an address with no hardware address. None may turn a refused
// write into a success.
#include <gtest/gtest.h>

#include <thread>

#include "kavesh/device_library.h"
#include "kavesh/clock.h"
#include "production/verify.h"
#include "tests/common/defaults_block.h"
#include "tests/net/floor.h"
#include "tests/protocol/reply_builder.h"
#include "tests/common/process_state.h"

using namespace kavesh::detail;

namespace kavesh {
namespace {

const MacAddress REFUSING = {0x02, 0, 0, 1, 0, 0x20};
const std::string REFUSING_ADDRESS = "198.18.1.20";

// A host of the test's making on a cable: from `from` (an address it adds to
// the cable), it sends `datagram` to each of `to` every few milliseconds for
// `duration_ms`, starting after `delay_ms`.
pid_t spray(const test::Namespace& cable, const platform::Ipv4Endpoint& from, std::vector<std::uint8_t> datagram,
            std::vector<platform::Ipv4Endpoint> to, unsigned delay_ms, unsigned duration_ms) {
  return cable.spawn([=] {
    // Bound only when it starts: a socket on the device's own address and
    // port would take the unicast requests meant for the device.
    platform::sleep_ms(delay_ms);
    const platform::SocketHandle s = platform::open_udp_socket();
    platform::enable_broadcast(s);
    platform::enable_address_reuse(s);
    if (!platform::bind_socket(s, from)) _exit(5);
    for (const std::uint32_t start = platform::tick_ms(); platform::tick_ms() - start < duration_ms;) {
      for (const auto& destination : to) platform::send_datagram(s, datagram, destination);
      platform::sleep_ms(3);
    }
    platform::close_socket(s);
  });
}

class HostileAnswers : public test::FloorTest {
 protected:
  // A device behind eth1 that refuses every write as another product's.
  test::SimProcess& add_refusing_device(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--mac", "02:00:00:01:00:20", "--result", "3"};
    args.insert(args.end(), more.begin(), more.end());
    return floor_.lab.add_devices(1, REFUSING_ADDRESS, 24, 1, args);
  }

  static int write(const MacAddress& target, int& error) {
    const DeviceSummary* row = find_device_row(process_devices(), target);
    if (!row) return error = ERR_NO_DEVICE, -1;
    const auto block = test::defaults_block(32, "hostile");
    return SendEnvironmentData(row->list_kind, target, 32, block.data(), static_cast<int>(block.size()),
                               row->sender_port, error);
  }

  static void search() {
    int error = -1;
    ASSERT_EQ(SearchAllDevices(0, error), 1);
  }

  // An answer of success in the refusing device's name to `command`.
  static std::vector<std::uint8_t> forged_success(std::uint8_t command) {
    return test::make_reply({.mac = REFUSING, .command = command, .flags = FLAG_RESPONSE},
                            test::defaults_block(32, "forged"));
  }

  const platform::Ipv4Endpoint pc_ = {{198, 18, 1, 1}, PRIMARY_PORT};
  const platform::Ipv4Endpoint everyone_ = {{255, 255, 255, 255}, PRIMARY_PORT};
};

TEST_F(HostileAnswers, ALateAnswerToTheSearchIsNotTheWritesAnswer) {
  process_library().set_search_ending({});  // the device answers late: the protocol's whole window
  ASSERT_TRUE(add_refusing_device({"--delay-ms", "400"}).ready());
  search();
  // The device's own late answer to a search (command 2, result 0) arrives
  // while the write waits; the device's refusal comes after it.
  const pid_t late = spray(floor_.lab.cable(1), {{198, 18, 1, 20}, PRIMARY_PORT}, forged_success(CMD_SEARCH_ONE),
                           {pc_}, 100, 50);
  int error = 0;
  EXPECT_EQ(write(REFUSING, error), -1);
  EXPECT_EQ(error, ERR_PRODUCT_MISMATCH);
  test::Namespace::join(late);
}

TEST_F(HostileAnswers, AnotherHostCannotAnswerForTheDevice) {
  ASSERT_TRUE(add_refusing_device().ready());
  search();
  floor_.lab.cable(1).run({"ip", "addr", "add", "198.18.1.66/24", "dev", "eth0"});
  const pid_t forger = spray(floor_.lab.cable(1), {{198, 18, 1, 66}, PRIMARY_PORT},
                             forged_success(CMD_SET_ENVIRONMENT), {pc_, everyone_}, 0, 1500);
  for (int attempt = 0; attempt < 5; ++attempt) {
    int error = 0;
    EXPECT_EQ(write(REFUSING, error), -1) << "attempt " << attempt;
    EXPECT_EQ(error, ERR_PRODUCT_MISMATCH);
  }
  test::Namespace::join(forger);
}

TEST_F(HostileAnswers, AnAnswerFromWhereTheDeviceIsNotIsRefusedAndSaidSo) {
  // Found at 198.18.1.20; then the same hardware address answers from .21.
  test::SimProcess& found = add_refusing_device();
  ASSERT_TRUE(found.ready());
  search();
  found.stop();
  ASSERT_TRUE(floor_.lab.add_devices(1, "198.18.1.21", 24, 1, {"--mac", "02:00:00:01:00:20"}).ready());
  int error = 0;
  EXPECT_EQ(write(REFUSING, error), -1);
  EXPECT_EQ(error, ERR_ANSWER_FROM_ELSEWHERE);
}

TEST_F(HostileAnswers, NoHardwareAddressIsNoDevice) {
  // A host beside 198.18.2.10 answers every search for an address, naming no device.
  floor_.lab.cable(2).run({"ip", "addr", "add", "198.18.2.66/24", "dev", "eth0"});
  auto nameless = test::make_reply({.command = CMD_SEARCH_ONE, .flags = FLAG_RESPONSE | FLAG_DIRECTED},
                                   test::defaults_block(32, "nameless"));
  const pid_t host = spray(floor_.lab.cable(2), {{198, 18, 2, 66}, PRIMARY_PORT}, nameless,
                           {{{198, 18, 2, 1}, PRIMARY_PORT}}, 0, 1000);
  int error = -1;
  ASSERT_EQ(SearchDeviceByAddress(1, {}, "198.18.2.10", 0, error), 1);
  test::Namespace::join(host);
  EXPECT_EQ(device_row_count(process_devices()), 1);
  EXPECT_EQ(find_device_row(process_devices(), {}), nullptr);
  EXPECT_NE(find_device_row(process_devices(), test::LINE2_FIRST), nullptr);
}

// A second host on the cable answering with a device's hardware address
// (a copy of its answer): the device is listed once, marked, and nothing is
// sent to that hardware address.
TEST_F(HostileAnswers, ATwinHardwareAddressIsAmbiguousAndNeverWritten) {
  test::SimProcess& twin = floor_.lab.add_devices(1, "198.18.1.50", 24, 1, {"--mac", "02:00:00:01:00:01"});
  ASSERT_TRUE(twin.ready());
  search();
  const DeviceSummary* row = find_device_row(process_devices(), test::LINE1_FIRST);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(is_ambiguous(*row));
  const std::string both = std::string(row->host.data()) + " " + row->second_sender.data();
  EXPECT_NE(both.find("198.18.1.10"), std::string::npos) << both;
  EXPECT_NE(both.find("198.18.1.50"), std::string::npos) << both;
  EXPECT_NE(summary_line(*row).find("AMBIGUOUS"), std::string::npos);
  EXPECT_FALSE(is_ambiguous(*find_device_row(process_devices(), test::LINE2_FIRST)))
      << "a device heard on its two ports is one";
  int error = 0;
  const auto block = test::defaults_block(32, "twin");
  EXPECT_EQ(SendEnvironmentData(row->list_kind, test::LINE1_FIRST, 32, block.data(), static_cast<int>(block.size()), 0,
                                error),
            -1);
  EXPECT_EQ(error, ERR_AMBIGUOUS_DEVICE);
  EXPECT_EQ(StoreDeviceRecord(test::LINE1_FIRST, "", 0, error), -1);
  EXPECT_EQ(error, ERR_AMBIGUOUS_DEVICE);
  // A search by hardware address does not end at the first answer unheard.
  ASSERT_EQ(SearchDeviceByAddress(0, test::LINE1_FIRST, "", 0, error), 1);
  EXPECT_TRUE(is_ambiguous(*find_device_row(process_devices(), test::LINE1_FIRST)));
  for (const test::SimProcess* sim : {&floor_.line1, &twin})
    EXPECT_EQ(sim->log().find("command 3"), std::string::npos) << "nothing was written";
}

// A verifying answer counts only from where the device took the write: one
// from anywhere else (a host that overheard the block) verifies nothing.
TEST_F(HostileAnswers, AVerifyingAnswerFromElsewhereVerifiesNothing) {
  search();
  const DeviceSummary written = *find_device_row(process_devices(), test::LINE1_FIRST);
  const auto block = test::defaults_block(32, "verified");
  int error = 0;
  ASSERT_EQ(SendEnvironmentData(written.list_kind, written.mac, 32, block.data(), static_cast<int>(block.size()), 0,
                                error),
            1);
  EXPECT_TRUE(production::verify_by_search(process_library(), {written, block}, 0).holds()) << "the device's own answer";
  DeviceSummary elsewhere = written;
  elsewhere.host = {};
  const std::string other = "198.18.1.99";
  std::copy(other.begin(), other.end(), elsewhere.host.begin());
  const production::Verification v = production::verify_by_search(process_library(), {elsewhere, block}, 0);
  EXPECT_FALSE(v.holds()) << "the write was answered from .99; .10's answer is not its verification";
  ASSERT_EQ(v.differences.size(), 1u);
  EXPECT_NE(v.differences[0].what.find("came from 198.18.1.10"), std::string::npos) << v.differences[0].what;
}

// On the adapter's own subnet a request goes to the device's address, so the
// rest of the segment does not hear the block (nor a password); a device on
// a foreign subnet can only be reached by broadcast.
TEST_F(HostileAnswers, RequestsGoToTheDeviceItselfWhereTheSubnetAllows) {
  search();
  const auto block = test::defaults_block(32, "unicast");
  auto write_into = [&](const MacAddress& mac) {
    const DeviceSummary* row = find_device_row(process_devices(), mac);
    ASSERT_NE(row, nullptr);
    int error = 0;
    EXPECT_EQ(SendEnvironmentData(row->list_kind, mac, 32, block.data(), static_cast<int>(block.size()), 0, error), 1)
        << error;
  };
  write_into(test::LINE1_FIRST);
  EXPECT_NE(floor_.line1.log().find("-> 198.18.1.10 port 50005: command 3"), std::string::npos) << floor_.line1.log();
  EXPECT_EQ(floor_.line1.log().find("-> broadcast port 50005: command 3"), std::string::npos) << floor_.line1.log();
  write_into(test::FRESH);
  EXPECT_NE(floor_.fresh.log().find("-> broadcast port 50005: command 3"), std::string::npos) << floor_.fresh.log();
}

}  // namespace
}  // namespace kavesh
