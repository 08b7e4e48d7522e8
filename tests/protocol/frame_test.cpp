// Request headers and the acceptance tests for replies.
#include <gtest/gtest.h>

#include "envdata/crc16.h"
#include "envdata/rc4.h"
#include "protocol/frame.h"
#include "tests/envdata/test_support.h"
#include "tests/common/process_state.h"

using namespace kavesh::detail;

namespace kavesh {
namespace {

// The bytes that would go out: the first send_length bytes of the send buffer, without whatever
// lies behind them.
std::vector<std::uint8_t> sent(const ExchangeContext& ctx) {
  return {ctx.send_buffer.begin(), ctx.send_buffer.begin() + ctx.send_length};
}

TEST(SearchRequests, AreBareHeaders) {
  process_state().next_sequence = 0x1234;
  auto all = new_exchange_context(process_state(), CMD_SEARCH_ALL);
  ASSERT_EQ(build_search_all_request(*all), 1);
  // The groups follow the header's 32 bytes. Flags are at offset 5, the command at 6, the checksum
  // at 8, the hardware address at 10 and the sequence at 20. The sequence is little-endian, so
  // 0x1234 appears as 34 12.
  EXPECT_EQ(test::to_hex(sent(*all)), "2a764e01" "33" "01" "01" "00" "0000" "000000000000" "00000000" "3412" "00000000000000000000");

  auto one = new_exchange_context(process_state(), CMD_SEARCH_ONE);
  one->request_flags = FLAG_DIRECTED;
  one->request.env.mac = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(build_search_one_request(*one), 1);
  const auto bytes = sent(*one);
  ASSERT_EQ(bytes.size(), 32u);
  // The broadcast request had 0x01 here; FLAG_DIRECTED adds its bit to that and gives 0x03.
  EXPECT_EQ(bytes[5], 0x03);
  EXPECT_EQ(bytes[6], CMD_SEARCH_ONE);
  EXPECT_EQ(test::to_hex(Bytes(bytes).subspan(10, 6)), "010203040506");
  // Both contexts draw from the one counter of the process, so the second request carries 0x1235
  // after 0x1234.
  EXPECT_EQ(load_le16(&bytes[20]), 0x1235);
}

TEST(SearchRequests, SequenceWrapsWhileTheCounterGoesOn) {
  process_state().next_sequence = 0xFFFF;
  auto ctx = new_exchange_context(process_state(), CMD_SEARCH_ALL);
  build_search_all_request(*ctx);
  EXPECT_EQ(load_le16(&ctx->send_buffer[20]), 0xFFFF);
  build_search_all_request(*ctx);
  // The counter is wider than the header field. It stood at 0x10000 for this request, and its low
  // 16 bits went out as 0x0000; afterwards it is 0x10001 and has not been reset.
  EXPECT_EQ(load_le16(&ctx->send_buffer[20]), 0x0000);
  EXPECT_EQ(process_state().next_sequence, 0x10001u);
}

TEST(RequestWithPayload, ChecksThePlaintextAndEnciphersOnlyThePayload) {
  const auto payload = test::pattern(100);
  auto ctx = new_exchange_context(process_state(), CMD_SET_ENVIRONMENT);
  ctx->request_flags = FLAG_ENCIPHERED;
  ctx->request.env.mac = {9, 9, 9, 9, 9, 9};
  // The header is filled first; adding the payload then completes it with the checksum and the
  // length, here 32 + 100 = 132 bytes.
  fill_request_header(*ctx);
  ASSERT_TRUE(complete_request_with_payload(*ctx, payload));
  ASSERT_EQ(ctx->send_length, 132);
  // The checksum is taken over the plaintext and is also the key of the cipher, so a receiver can
  // decipher with what the header carries. RC4 combines the data with a key stream by XOR, so
  // applying it again with the same key restores the payload.
  const std::uint16_t check = load_le16(&ctx->send_buffer[8]);
  EXPECT_EQ(check, crc16(payload));
  std::vector<std::uint8_t> body(ctx->send_buffer.begin() + 32, ctx->send_buffer.begin() + 132);
  EXPECT_NE(body, payload);
  ASSERT_TRUE(rc4_apply(check, body, body));
  EXPECT_EQ(body, payload);
  // The hardware address is still readable, which shows that enciphering started behind the
  // header.
  EXPECT_EQ(ctx->send_buffer[10], 9);
  // One byte more than PAYLOAD_ROOM is refused.
  EXPECT_FALSE(complete_request_with_payload(*ctx, std::vector<std::uint8_t>(PAYLOAD_ROOM + 1)));
}

// Builds a reply that is a header without payload. Without a third argument the hardware address
// is all zeros, which the cases about that address rely on.
std::vector<std::uint8_t> reply(std::uint8_t command, std::uint8_t flags, MacAddress mac = {}) {
  FrameHeader h{};
  h.magic = FRAME_MAGIC;
  h.flags = flags;
  h.command = command;
  h.mac = mac;
  std::vector<std::uint8_t> out(32);
  encode_header(h, out.data());
  return out;
}

// One datagram and the situation it arrives in: the command of the exchange that is waiting, the
// sender's address and whether the datagram may be taken.
struct AcceptCase {
  const char* name;
  std::uint8_t exchange_command;
  std::vector<std::uint8_t> datagram;
  platform::Ipv4Octets sender;
  bool accepted;
};

TEST(AcceptReply, Rules) {
  const MacAddress target = {0, 0x11, 0x22, 0x33, 0x44, 0x55};
  const MacAddress other = {0, 0x11, 0x22, 0x33, 0x44, 0x66};
  const platform::Ipv4Octets target_address = {10, 0, 0, 5};
  auto foreign_magic = reply(CMD_SEARCH_ALL, FLAG_RESPONSE);
  // The magic's last byte changes from 1 to 2, so a mismatch in one byte must be enough for
  // refusal.
  foreign_magic[3] = 2;
  const AcceptCase cases[] = {
      {"search reply", CMD_SEARCH_ALL, reply(CMD_SEARCH_ALL, FLAG_RESPONSE, other), {}, true},
      {"request of another tool", CMD_SEARCH_ALL, reply(CMD_SEARCH_ALL, 0, other), {}, false},
      {"foreign magic", CMD_SEARCH_ALL, foreign_magic, {}, false},
      {"short datagram", CMD_SEARCH_ALL, std::vector<std::uint8_t>(31, 0), {}, false},
      {"command 2 during a search", CMD_SEARCH_ALL, reply(CMD_SEARCH_ONE, FLAG_RESPONSE, other), {}, false},
      {"the all-zero hardware address is no device", CMD_SEARCH_ALL, reply(CMD_SEARCH_ONE, FLAG_RESPONSE), {},
       false},
      {"zero hardware address from the address asked", CMD_SEARCH_ONE,
       reply(CMD_SEARCH_ONE, FLAG_RESPONSE | FLAG_DIRECTED), target_address, false},
      {"late search answer during a write", CMD_SET_ENVIRONMENT, reply(CMD_SEARCH_ONE, FLAG_RESPONSE, target), {},
       false},
      {"write answer during a data read", CMD_READ_DATA, reply(CMD_SET_ENVIRONMENT, FLAG_RESPONSE, target), {}, false},
      {"target's reply", CMD_SET_ENVIRONMENT, reply(CMD_SET_ENVIRONMENT, FLAG_RESPONSE, target), {}, true},
      {"another device", CMD_SET_ENVIRONMENT, reply(CMD_SET_ENVIRONMENT, FLAG_RESPONSE, other), {}, false},
      {"directed from the target address", CMD_SEARCH_ONE, reply(CMD_SEARCH_ONE, FLAG_RESPONSE | FLAG_DIRECTED, other),
       target_address, true},
      {"directed from elsewhere", CMD_SEARCH_ONE, reply(CMD_SEARCH_ONE, FLAG_RESPONSE | FLAG_DIRECTED, other),
       {10, 0, 0, 6}, false},
  };
  for (const AcceptCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = new_exchange_context(process_state(), c.exchange_command);
    // A broadcast search has no target, so its header address stays zero. In the other exchanges
    // this is the address that replies are matched against.
    if (c.exchange_command != CMD_SEARCH_ALL) ctx->request.header.mac = target;
    ctx->request.env.reply_address = target_address;
    EXPECT_EQ(accept_reply(*ctx, c.datagram, c.sender), c.accepted);
  }
}

TEST(AcceptReply, EnciphermentNotedAndFullStoreDropsEverything) {
  auto ctx = new_exchange_context(process_state(), CMD_SEARCH_ALL);
  const MacAddress device = {2, 0, 0, 0, 0, 1};
  EXPECT_TRUE(accept_reply(*ctx, reply(CMD_SEARCH_ALL, FLAG_RESPONSE | FLAG_ENCIPHERED, device), {}));
  EXPECT_EQ(ctx->reply_enciphered, 1);
  // The count is set by hand instead of storing that many replies. The next reply is valid in
  // itself, so the full store is what refuses it.
  ctx->reply_count = REPLY_LIMIT;
  EXPECT_FALSE(accept_reply(*ctx, reply(CMD_SEARCH_ALL, FLAG_RESPONSE, device), {}));
}

}  // namespace
}  // namespace kavesh
