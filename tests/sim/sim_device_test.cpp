// The simulated device's answers, without sockets.
#include <gtest/gtest.h>

#include "kavesh/env_item.h"
#include "kavesh/env_reader.h"
#include "kavesh/env_writer.h"
#include "kavesh/model_defaults.h"
#include "envdata/rc4.h"
#include "protocol/frame.h"
#include "sim/sim_device.h"
#include "tests/common/defaults_block.h"
#include "tests/common/process_state.h"
#include "tests/envdata/test_support.h"

using namespace kavesh::detail;

namespace kavesh::sim {
namespace {

// The first octet 2 marks a locally administered unicast address, so it belongs to no real vendor
// range. Both the device made by make_device() and the default request use this value, so a
// request reaches the device unless a test passes another MAC.
const MacAddress MAC = {2, 0, 0, 0, 0, 1};
const platform::Ipv4Endpoint TOOL = {{127, 0, 0, 1}, 50005};

// Whatever mac and address the caller put in config are overwritten here, so a test names just the
// settings it is about. If create() refuses the configuration, its error text appears in the test
// output.
SimDevice make_device(DeviceConfig config = {}) {
  config.mac = MAC;
  config.address = {127, 0, 0, 10};
  std::string error;
  auto device = SimDevice::create(config, error);
  EXPECT_TRUE(device) << error;
  return std::move(*device);
}

// Builds the request with the tool's own builders, so the device is tested against the frames they
// produce. An empty payload selects the search-one builder for whatever command is given, which is
// also how the data read gets its frame; a payload takes the header-then-complete route.
std::vector<std::uint8_t> request(std::uint8_t command, Bytes payload = {}, std::uint8_t flags = FLAG_ENCIPHERED,
                                  MacAddress mac = MAC) {
  auto ctx = new_exchange_context(process_state(), command);
  // Flags and MAC go into the context before a builder runs, because the finished frame is copied
  // out afterwards and not patched.
  ctx->request_flags = flags;
  ctx->request.env.mac = mac;
  if (command == CMD_SEARCH_ALL) build_search_all_request(*ctx);
  else if (payload.empty()) build_search_one_request(*ctx);
  else {
    fill_request_header(*ctx);
    complete_request_with_payload(*ctx, payload);
  }
  // The frame occupies the first send_length bytes of the buffer, and the rest must not reach the
  // device as payload.
  return {ctx->send_buffer.begin(), ctx->send_buffer.begin() + ctx->send_length};
}

struct Answer {
  FrameHeader header;
  std::vector<std::uint8_t> payload;
};

// The header travels in clear and its check field is the RC4 key for the payload, which is
// deciphered in place. This works for an answer in one datagram; the keystream runs across the
// whole payload, so fragments have to be joined first.
Answer open_answer(const std::vector<std::uint8_t>& datagram) {
  Answer a{decode_header(datagram), {datagram.begin() + FRAME_HEADER_SIZE, datagram.end()}};
  if (a.header.flags & FLAG_ENCIPHERED) {
    EXPECT_TRUE(rc4_apply(a.header.check, a.payload, a.payload));
  }
  return a;
}


// Returns the device's result code, or 0xEE when there is not exactly one answer. No test expects
// 0xEE, so a missing answer shows up as a failed comparison.
std::uint8_t write_result(SimDevice& device, Bytes block, std::uint8_t flags = FLAG_ENCIPHERED) {
  const Datagrams answer = device.answer(request(CMD_SET_ENVIRONMENT, block, flags), TOOL, 50005, false);
  if (answer.size() != 1) return 0xEE;
  return open_answer(answer[0]).header.result;
}

TEST(SimDevice, AnswersASearchWithItsEnvironment) {
  SimDevice device = make_device({.firmware = {2, 3, 4}, .capabilities = {2, 6}});
  const Datagrams answer = device.answer(request(CMD_SEARCH_ALL), TOOL, 50005, false);
  ASSERT_EQ(answer.size(), 1u);
  const Answer a = open_answer(answer[0]);
  EXPECT_EQ(a.header.flags, FLAG_RESPONSE | FLAG_ENCIPHERED);
  EXPECT_EQ(a.header.command, CMD_SEARCH_ALL);
  EXPECT_EQ(a.header.mac, MAC);
  EXPECT_EQ(a.header.fw_minor, 3);
  EXPECT_EQ(a.header.info_code, INFO_CAPABILITIES);
  // Capability numbers are bit positions: {2, 6} gives 4 + 64 = 68.
  EXPECT_EQ(a.header.capabilities, (1 << 2) | (1 << 6));
  EXPECT_EQ(a.payload, std::vector<std::uint8_t>(device.block().begin(), device.block().end()));
  EXPECT_TRUE(device.answer(request(CMD_SEARCH_ALL), TOOL, 50007, false).empty()) << "port not served";
}

TEST(SimDevice, SearchForOneAnswersItsOwnAddressOrName) {
  SimDevice device = make_device();
  EXPECT_TRUE(device.answer(request(CMD_SEARCH_ONE, {}, 0, {9, 9, 9, 9, 9, 9}), TOOL, 50005, false).empty());
  EXPECT_EQ(device.answer(request(CMD_SEARCH_ONE), TOOL, 50005, false).size(), 1u);
  // The MAC is all zeros here, so it cannot be what matches. The directed flag together with the
  // final true argument gets the answer, and the flag must come back in the reply.
  const Datagrams directed = device.answer(request(CMD_SEARCH_ONE, {}, FLAG_DIRECTED, {}), TOOL, 50005, true);
  ASSERT_EQ(directed.size(), 1u);
  EXPECT_TRUE(open_answer(directed[0]).header.flags & FLAG_DIRECTED);
}

TEST(SimDevice, WriteChecksAsADeviceDoes) {
  SimDevice device = make_device({.model = 32, .password = "s3cret"});
  auto bad_item = test::defaults_block(32, "", "s3cret");
  // Model and password are both right in this block, so the single flipped bit is what leads to
  // result 1.
  bad_item[6] ^= 1;
  EXPECT_EQ(write_result(device, bad_item), 1);
  // The password is right and the model is not, which separates result 3 from the password result
  // 2 below.
  EXPECT_EQ(write_result(device, test::defaults_block(34, "", "s3cret")), 3);
  EXPECT_EQ(write_result(device, test::defaults_block(32, "", "wrong1")), 2);
  EXPECT_EQ(write_result(device, test::defaults_block(32)), 2);
  const auto good = test::defaults_block(32, "written", "s3cret");
  EXPECT_EQ(write_result(device, good, 0), 0) << "a block in clear is taken too";
  EXPECT_EQ(std::vector<std::uint8_t>(device.block().begin(), device.block().end()), good);
}

// The default model is 32, the same as in the block, so the 5 comes from forced_result and not
// from a model mismatch.
TEST(SimDevice, ForcedResultAndSilence) {
  SimDevice forced = make_device({.forced_result = 5});
  EXPECT_EQ(write_result(forced, test::defaults_block(32)), 5);
  SimDevice silent = make_device({.silent = true});
  EXPECT_TRUE(silent.answer(request(CMD_SEARCH_ALL), TOOL, 50005, false).empty());
  SimDevice switched_off = make_device({.silent_from_write = true});
  // The order of these calls matters: the device answers until the write arrives, and that write
  // changes its state so that the same search then gets no answer.
  EXPECT_FALSE(switched_off.answer(request(CMD_SEARCH_ALL), TOOL, 50005, false).empty());
  EXPECT_TRUE(switched_off.answer(request(CMD_SET_ENVIRONMENT, test::defaults_block(32, "never")), TOOL, 50005, false)
                  .empty());
  EXPECT_TRUE(switched_off.answer(request(CMD_SEARCH_ALL), TOOL, 50005, false).empty()) << "silent from the write on";
  EXPECT_NE(std::vector<std::uint8_t>(switched_off.block().begin(), switched_off.block().end()),
            test::defaults_block(32, "never"))
      << "the write was not acted on";
}

TEST(SimDevice, JoinsFragmentedWritesOnlyWithCapability6) {
  const auto block = test::defaults_block(32, "from fragments");
  const auto whole = request(CMD_SET_ENVIRONMENT, block);
  // Cuts an already enciphered request into pieces of up to 500 payload bytes, each behind a copy
  // of the 32-byte header with its own flags (byte 5) and little-endian offset (byte 22). A
  // 1200-byte block would give offsets 0, 500 and 1000, the last holding 200 bytes without
  // FLAG_MORE_FRAGMENTS.
  auto fragments = [&] {
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t offset = 0; offset < block.size(); offset += 500) {
      std::vector<std::uint8_t> f(whole.begin(), whole.begin() + 32);
      const std::size_t n = std::min<std::size_t>(500, block.size() - offset);
      if (offset + n < block.size()) f[5] |= FLAG_MORE_FRAGMENTS;
      store_le16(&f[22], static_cast<std::uint16_t>(offset));
      f.insert(f.end(), whole.begin() + 32 + static_cast<std::ptrdiff_t>(offset),
               whole.begin() + 32 + static_cast<std::ptrdiff_t>(offset + n));
      out.push_back(f);
    }
    return out;
  }();
  SimDevice capable = make_device({.capabilities = {6}});
  Datagrams last;
  // Each call replaces last, so what is checked below is the answer to the final fragment, when
  // the write is complete.
  for (const auto& f : fragments) last = capable.answer(f, TOOL, 50005, false);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(open_answer(last[0]).header.result, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(capable.block().begin(), capable.block().end()), block);

  SimDevice incapable = make_device({.capabilities = {}});
  for (const auto& f : fragments) EXPECT_TRUE(incapable.answer(f, TOOL, 50005, false).empty());
}

TEST(SimDevice, PasswordWriteTakesSlotOneAsTheNewPassword) {
  SimDevice device = make_device({.password = "old-pass"});
  // Both passwords are zero-padded to 10 bytes, and the copies have no bounds check, so the
  // strings passed in must not be longer than that. Slot 0 carries the current password and slot 1
  // the next.
  auto slots = [](std::string_view current, std::string_view next) {
    std::vector<std::uint8_t> a(10), b(10);
    std::copy(current.begin(), current.end(), a.begin());
    std::copy(next.begin(), next.end(), b.begin());
    return test::encode_block({{6, 0, a}, {6, 1, b}});
  };
  auto result = [&](Bytes payload) {
    // at(0) throws when there is no answer, which fails the test instead of reading past an empty
    // list.
    return open_answer(device.answer(request(CMD_WRITE_PASSWORDS, payload), TOOL, 50005, false).at(0)).header.result;
  };
  EXPECT_EQ(result(slots("nope", "x")), 2);
  // Accepting "old-pass" here also shows that the refused attempt before it left the password
  // unchanged.
  EXPECT_EQ(result(slots("old-pass", "new-pass")), 0);
  EXPECT_EQ(device.password(), "new-pass");
}

TEST(SimDevice, DataReadCarriesBlockAndRows) {
  SimDevice device = make_device();
  const Datagrams answer = device.answer(request(CMD_READ_DATA), TOOL, 50005, false);
  ASSERT_EQ(answer.size(), 1u);
  auto target = std::make_unique<ScratchEnvTarget>();
  ASSERT_EQ(parse_env_block(open_answer(answer[0]).payload, target->target()), 1);
  EXPECT_EQ(target->table49_count, 3);
  EXPECT_EQ(target->table51_count, 2);
  // The blob starts with the last octet of the device's MAC, 1 here, which ties the data to this
  // device.
  EXPECT_EQ(target->blob[0], MAC[5]);
}

TEST(SimDevice, FragmentsLongAnswersAndCanReorderThem) {
  SimDevice device = make_device({.capabilities = {6}, .fragment_always = true, .fragment_size = 500});
  const Datagrams answer = device.answer(request(CMD_SEARCH_ALL), TOOL, 50005, false);
  ASSERT_GT(answer.size(), 2u);
  std::vector<std::uint8_t> joined;
  for (std::size_t i = 0; i < answer.size(); ++i) {
    const FrameHeader h = decode_header(answer[i]);
    // Offsets count payload bytes without the header, so the third fragment has offset 1000.
    EXPECT_EQ(h.fragment_offset, i * 500);
    EXPECT_EQ((h.flags & FLAG_MORE_FRAGMENTS) != 0, i + 1 < answer.size());
    joined.insert(joined.end(), answer[i].begin() + 32, answer[i].end());
  }
  const FrameHeader first = decode_header(answer[0]);
  // The check in the first fragment's header deciphers the joined payload as a whole, so the
  // pieces must be appended in offset order before this step.
  ASSERT_TRUE(rc4_apply(first.check, joined, joined));
  EXPECT_EQ(joined, std::vector<std::uint8_t>(device.block().begin(), device.block().end()));

  SimDevice reordering = make_device({.capabilities = {6}, .fragment_always = true, .fragment_size = 500,
                                      .faults = {.reorder = true}});
  const Datagrams reversed = reordering.answer(request(CMD_SEARCH_ALL), TOOL, 50005, false);
  // A non-zero first offset is enough to prove reordering; the exact order is left open.
  EXPECT_NE(decode_header(reversed[0]).fragment_offset, 0);
}

}  // namespace
}  // namespace kavesh::sim

#include "sim/sim_config.h"

namespace kavesh::sim {
namespace {

TEST(SimConfig, FleetFromJsonAndFromFlags) {
  const auto doc = nlohmann::json::parse(R"({"devices":[
      {"mac":"00:11:22:33:44:55","address":"198.18.3.2","model":58,"password":"abcd",
       "capabilities":[6],"result":4,"faults":{"drop":0.25,"reorder":true}},
      {"mac":"00:11:22:33:44:56","address":"198.18.3.3","silent":true}]})");
  std::string error;
  const auto devices = devices_from_json(doc, DeviceConfig{}, error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].model, 58);
  EXPECT_EQ(devices[0].address, (platform::Ipv4Octets{198, 18, 3, 2}));
  EXPECT_EQ(devices[0].forced_result, 4);
  EXPECT_EQ(devices[0].faults.drop, 0.25);
  EXPECT_TRUE(devices[0].faults.reorder);
  EXPECT_TRUE(devices[1].silent);
  EXPECT_EQ(devices[1].model, 32) << "what a device leaves out comes from the defaults";

  // A two-octet MAC must be reported through error, which was empty until this call.
  devices_from_json(nlohmann::json::parse(R"({"devices":[{"mac":"00:11"}]})"), DeviceConfig{}, error);
  EXPECT_NE(error, "");

  FleetOptions options;
  options.count = 3;
  options.first_address = "127.0.0.254";
  options.first_mac = "02:00:00:00:00:ff";
  // Drops the message left by the failed parse, so it is not carried into the next call.
  error.clear();
  const auto fleet_devices = fleet(options, error);
  ASSERT_EQ(fleet_devices.size(), 3u);
  EXPECT_EQ(fleet_devices[2].address, (platform::Ipv4Octets{127, 0, 1, 0}));
  // The MAC carries in the same way: a last octet of 0xff plus 2 is 0x101, which leaves 1 in each
  // of the last two octets.
  EXPECT_EQ(fleet_devices[2].mac, (MacAddress{2, 0, 0, 0, 1, 1}));
}

}  // namespace
}  // namespace kavesh::sim
