// The intake of received datagrams: capability bits, fragments, deciphering,
// duplicates and entry into the device lists.
#include <gtest/gtest.h>

#include "kavesh/env_writer.h"
#include "kavesh/model_defaults.h"
#include "protocol/device_table.h"
#include "protocol/intake.h"
#include "tests/common/defaults_block.h"
#include "tests/envdata/test_support.h"
#include "tests/protocol/reply_builder.h"
#include "tests/common/process_state.h"

using namespace kavesh::detail;

namespace kavesh {
namespace {

using test::make_fragments;
using test::make_reply;
using test::ReplySpec;

// Feeds hand-made datagrams straight to the intake, without sockets, and looks at what reaches the
// exchange context, the device lists and the fragment store. The lists and the store belong to the
// process and outlive a test, while the context is new with each fixture object.
class Intake : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_all_device_lists(process_devices());
    reset_fragments(process_fragments());
    local_.address_text = {'1', '2', '7', '.', '0', '.', '0', '.', '1'};
  }

  // Plays the receive loop for one datagram. The sender's address and the local interface passed
  // here are what the entry later reports as reply address and local interface.
  void take(const std::vector<std::uint8_t>& datagram, platform::Ipv4Octets from = {127, 0, 0, 10}) {
    take_in_reply(*ctx_, {from, 50005}, datagram, local_);
  }

  // A broadcast search unless a test replaces it, so replies from unknown devices are accepted.
  std::unique_ptr<ExchangeContext> ctx_ = new_exchange_context(process_state(), CMD_SEARCH_ALL);
  LocalInterface local_{};
};


const MacAddress MAC_A = {2, 0, 0, 0, 0, 0xA};
const MacAddress MAC_B = {2, 0, 0, 0, 0, 0xB};

TEST_F(Intake, EncipheredReplyIsParsedAndKeptDeciphered) {
  const auto block = test::defaults_block(32, "bench");
  take(make_reply({.mac = MAC_A, .flags = FLAG_RESPONSE | FLAG_ENCIPHERED, .capabilities = (1 << 6) | (1 << 10)},
                  block));
  ASSERT_EQ(ctx_->reply_count, 1);
  const DeviceEntry* entry = find_device_entry(process_devices(), LIST_BROADCAST, MAC_A);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->enciphered, 1);
  EXPECT_EQ(entry->parse_result, 1);
  // The entry holds the plaintext although the datagram was enciphered; the enciphered field keeps
  // how it arrived.
  EXPECT_EQ(entry->payload, block);
  // Bit n of the capability word becomes flag n: (1 << 6) | (1 << 10) is 1088 and sets flags 6 and
  // 10, while flag 2 stays 0.
  EXPECT_EQ(entry->capability_flags[6], 1);
  EXPECT_EQ(entry->capability_flags[10], 1);
  EXPECT_EQ(entry->capability_flags[2], 0);
  EXPECT_EQ(entry->env.product_id, 32);
  EXPECT_EQ(entry->env.fw_major, 1);
  EXPECT_EQ(entry->env.fw_minor_patch, 0x0503);
  EXPECT_EQ(entry->env.reply_address, (platform::Ipv4Octets{127, 0, 0, 10}));
  EXPECT_EQ(std::string(entry->local_interface.data()), "127.0.0.1");
}

TEST_F(Intake, CapabilitiesCountOnlyWithInfoCode195) {
  // The low 15 bits are all set and still give no flag, since the info code is 7. The first test
  // leaves the code at the builder's default, and there the bits count.
  take(make_reply({.mac = MAC_A, .info_code = 7, .capabilities = 0x7FFF}));
  EXPECT_EQ(ctx_->capability_flags, (std::array<std::int32_t, CAPABILITY_COUNT>{}));
}

TEST_F(Intake, HeaderOnlyReplyKeepsAddressAndFirmware) {
  take(make_reply({.mac = MAC_A}));
  EXPECT_EQ((*ctx_->reply_store)[0].mac, MAC_A);
  const DeviceEntry* entry = find_device_entry(process_devices(), LIST_BROADCAST, MAC_A);
  // There is no payload, so the firmware number comes from the header. The product number comes
  // with the payload and stays 0. An empty payload counts as parsed.
  EXPECT_EQ(entry->env.fw_major, 1);
  EXPECT_EQ(entry->env.product_id, 0);
  EXPECT_EQ(entry->parse_result, 1);
}

TEST_F(Intake, UnparsableReplyIsStoredWithoutRulesOrFirmware) {
  // These 20 bytes do not parse. The device still gets an entry, marked by parse result 0, but the
  // firmware is not taken over as it is for a reply without payload.
  take(make_reply({.mac = MAC_A}, test::pattern(20)));
  ASSERT_EQ(ctx_->reply_count, 1);
  EXPECT_EQ(find_device_entry(process_devices(), LIST_BROADCAST, MAC_A)->parse_result, 0);
  EXPECT_EQ(find_device_entry(process_devices(), LIST_BROADCAST, MAC_A)->env.fw_major, 0);
}

TEST_F(Intake, FirstReplyOfADeviceWins) {
  take(make_reply({.mac = MAC_A}, test::defaults_block(32, "first")));
  // The hardware address identifies the device, so its second answer neither adds to the count nor
  // replaces the stored comment.
  take(make_reply({.mac = MAC_A}, test::defaults_block(32, "second")));
  EXPECT_EQ(ctx_->reply_count, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(
                find_device_entry(process_devices(), LIST_BROADCAST, MAC_A)->env.comment.data())),
            "first");
}

TEST_F(Intake, DirectedRepliesGoToTheDirectedList) {
  // The context is still a broadcast search, so the flag in the reply decides which list the
  // device enters.
  take(make_reply({.mac = MAC_A, .flags = FLAG_RESPONSE | FLAG_DIRECTED}));
  EXPECT_EQ(device_list_count(process_devices(), LIST_DIRECTED), 1);
  EXPECT_EQ(device_list_count(process_devices(), LIST_BROADCAST), 0);
}

TEST_F(Intake, DataReadRepliesAreStoredWithoutEntry) {
  ctx_ = new_exchange_context(process_state(), CMD_READ_DATA);
  // Outside a broadcast search a reply must carry the target's hardware address, so it has to be
  // set before the datagram is taken in.
  ctx_->request.header.mac = MAC_A;
  take(make_reply({.mac = MAC_A, .command = CMD_READ_DATA}, test::encode_block({{49, 0, test::pattern(24)}})));
  EXPECT_EQ(ctx_->reply_count, 1);
  // The record numbered 49 is counted in the context. A data read describes a known device, so the
  // lists stay empty.
  EXPECT_EQ(ctx_->table49_count, 1);
  EXPECT_EQ(device_list_count(process_devices(), LIST_BROADCAST), 0);
}

TEST_F(Intake, FragmentsJoinInOrder) {
  const auto block = test::defaults_block(58, "many ports");  // about 9 KB
  const auto pieces = make_fragments({.mac = MAC_A, .flags = FLAG_RESPONSE | FLAG_ENCIPHERED}, block, 1428);
  ASSERT_GE(pieces.size(), 3u);
  // Stops before the last piece, and each piece so far must leave the reply count at 0: a partly
  // joined block is not handed on. At least three pieces ensure that a middle one is among them.
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    take(pieces[i]);
    EXPECT_EQ(ctx_->reply_count, 0) << "nothing before the last fragment";
  }
  take(pieces.back());
  ASSERT_EQ(ctx_->reply_count, 1);
  const DeviceEntry* entry = find_device_entry(process_devices(), LIST_BROADCAST, MAC_A);
  EXPECT_EQ(entry->parse_result, 1);
  EXPECT_EQ(entry->payload.size(), block.size());
  EXPECT_EQ(entry->env.ports[47].valid, 1u);
}

TEST_F(Intake, RepeatedMiddleFragmentIsRefusedAndTheNextStillCompletes) {
  const auto block = test::defaults_block(32);
  const auto pieces = make_fragments({.mac = MAC_A}, block, 500);
  ASSERT_EQ(pieces.size(), 3u);
  take(pieces[0]);
  take(pieces[1]);
  // The bytes from 500 to 1000 are already in. The repeat is turned away without giving up the
  // slot, so the last piece can still complete it.
  take(pieces[1]);
  take(pieces[2]);
  EXPECT_EQ(ctx_->reply_count, 1);
  EXPECT_EQ(find_device_entry(process_devices(), LIST_BROADCAST, MAC_A)->parse_result, 1);
}

TEST_F(Intake, FragmentsJoinInAnyOrderButNeverWithAGapOrAnOverlap) {
  const auto block = test::defaults_block(32, "in any order");
  const auto pieces = make_fragments({.mac = MAC_A}, block, 500);
  ASSERT_EQ(pieces.size(), 3u);
  // The order lists indexes into the pieces, which start at 0, 500 and 1000. Completion needs the
  // total length, known from the last piece, and all bytes up to it. In {2, 0, 0} the repeated
  // piece is as long as the missing one, so a plain sum of received bytes would reach the total
  // with a hole in the block.
  const struct {
    const char* name;
    std::vector<std::size_t> order;
    int replies;
  } cases[] = {
      {"middle last", {0, 2, 1}, 1},
      {"last first", {2, 1, 0}, 1},
      {"first last", {1, 2, 0}, 1},
      {"a fragment lost", {0, 2}, 0},
      {"the first lost", {2, 1}, 0},
      {"a repeat does not stand in for a lost one", {2, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs empty state. Pieces left by a case with a gap could complete the next one,
    // and a device already listed would keep its first reply.
    reset_fragments(process_fragments());
    clear_all_device_lists(process_devices());
    ctx_ = new_exchange_context(process_state(), CMD_SEARCH_ALL);
    for (const std::size_t i : c.order) take(pieces[i]);
    EXPECT_EQ(ctx_->reply_count, c.replies);
    if (c.replies == 1) {
      const DeviceEntry* entry = find_device_entry(process_devices(), LIST_BROADCAST, MAC_A);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->payload, block);
      EXPECT_EQ(entry->parse_result, 1);
    }
  }
  // A fragment that overlaps bytes already in, or runs past the length the
  // last fragment told, is dropped.
  reset_fragments(process_fragments());
  ctx_ = new_exchange_context(process_state(), CMD_SEARCH_ALL);
  // Byte 22 of a header holds the fragment's offset, so rewriting it moves the piece without
  // touching its payload.
  auto overlapping = pieces[1];
  store_le16(&overlapping[22], 400);  // 400..900 overlaps the first fragment's 0..500
  take(pieces[0]);
  take(overlapping);
  take(pieces[2]);
  EXPECT_EQ(ctx_->reply_count, 0);
  take(pieces[1]);
  EXPECT_EQ(ctx_->reply_count, 1) << "the overlapping copy was dropped, the slot stayed whole";
}

// The sequence number alone does not name a slot. Both devices send number 7 and their pieces
// arrive in turn, so joining by number would mix the two blocks.
TEST_F(Intake, TwoDevicesWithOneSequenceJoinApart) {
  const auto a = make_fragments({.mac = MAC_A, .sequence = 7}, test::defaults_block(32, "a"), 600);
  const auto b = make_fragments({.mac = MAC_B, .sequence = 7}, test::defaults_block(34, "b"), 600);
  // Runs to the longer of the two, since the blocks need not split into the same number of pieces.
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i < a.size()) take(a[i]);
    if (i < b.size()) take(b[i]);
  }
  EXPECT_EQ(ctx_->reply_count, 2);
  EXPECT_EQ(find_device_entry(process_devices(), LIST_BROADCAST, MAC_B)->env.product_id, 34);
}

TEST_F(Intake, FragmentStoreLimits) {
  // A flood of first fragments takes at most 256 slots; later ones are dropped.
  for (int i = 0; i < 300; ++i) {
    MacAddress mac = MAC_A;
    // The cast wraps from 256 on, so i = 256 has the address of i = 0 again. The sequence number
    // still differs, so each of the 300 pieces opens a set of its own.
    mac[4] = static_cast<std::uint8_t>(i);
    // Forty bytes in pieces of 20 make two fragments. The second is not sent, so no set completes
    // and gives its slot back.
    take(make_fragments({.mac = mac, .sequence = static_cast<std::uint16_t>(i)}, test::pattern(40), 20)[0]);
  }
  EXPECT_EQ(process_fragments().count, FRAGMENT_SLOTS);
  // A fragment that would overrun its slot's 10000 bytes is dropped; the slot stays.
  reset_fragments(process_fragments());
  // The pieces cover 0 to 5000, 5000 to 10000 and 10000 to 12000. Two fill the slot exactly, and
  // the third begins at its end.
  const auto pieces = make_fragments({.mac = MAC_A}, std::vector<std::uint8_t>(12000, 1), 5000);
  take(pieces[0]);
  take(pieces[1]);
  // Noted before the third piece, so that the comparison shows the drop left the slot's count
  // unchanged.
  const std::int32_t received = process_fragments().slots[0].received;
  take(pieces[2]);
  EXPECT_EQ(process_fragments().slots[0].received, received);
  EXPECT_EQ(ctx_->reply_count, 0);
}

TEST_F(Intake, StoreHoldsAtMost256RepliesAndCountsTheDevicesTurnedAway) {
  // The second round sends the same 300 devices again. Stored ones must not be counted as turned
  // away, and those already turned away must not be counted twice.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 300; ++i) {
      MacAddress mac = MAC_A;
      // The number is spread over two bytes to keep the 300 addresses distinct: 299 is 0x012B and
      // gives 1 and 0x2B.
      mac[3] = static_cast<std::uint8_t>(i >> 8);
      mac[4] = static_cast<std::uint8_t>(i);
      take(make_reply({.mac = mac}));
    }
  }
  EXPECT_EQ(ctx_->reply_count, REPLY_LIMIT);
  EXPECT_EQ(device_list_count(process_devices(), LIST_BROADCAST), REPLY_LIMIT);
  // With room for 256 replies, 300 - 256 = 44 devices are turned away, after one round as after
  // two.
  EXPECT_EQ(ctx_->turned_away.size(), 300u - REPLY_LIMIT) << "each device once; stored devices answering again are not";
  // This device is new and would raise the count, but without the response flag its datagram is
  // refused before the store is considered.
  take(make_reply({.mac = MAC_B, .flags = 0}));
  EXPECT_EQ(ctx_->turned_away.size(), 300u - REPLY_LIMIT) << "what fails the acceptance tests is no device";
}

TEST_F(Intake, AReplyLongerThanTheReceiveRoomIsDropped) {
  // Whole, its payload would not fit the device entry; it is not an answer.
  std::vector<std::uint8_t> block = test::defaults_block(32, "too long");
  // The limit applies to the whole datagram, so the header is subtracted to reach the intended
  // total of 21465 bytes.
  block.resize(21465 - FRAME_HEADER_SIZE, 0);
  take(make_reply({.mac = MAC_A}, block));
  EXPECT_EQ(ctx_->reply_count, 0);
  EXPECT_EQ(find_device_entry(process_devices(), LIST_BROADCAST, MAC_A), nullptr);
  // Header and payload now add up to exactly DATAGRAM_ROOM. The same address can be used again
  // because the dropped reply left no entry behind.
  block.resize(DATAGRAM_ROOM - FRAME_HEADER_SIZE);
  take(make_reply({.mac = MAC_A}, block));
  EXPECT_EQ(ctx_->reply_count, 1) << "exactly the room is still whole";
}

}  // namespace
}  // namespace kavesh
