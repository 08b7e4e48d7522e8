#pragma once
// The intake of every received datagram: acceptance, capability bits,
// joining of fragments, deciphering, parsing, the per-product rules, and
// entry into the reply store and the device lists. It never reports: a
// datagram is taken in or silently dropped.

#include <array>
#include <bitset>
#include <cstdint>

#include "platform/net.h"
#include "protocol/frame.h"
#include "protocol/interfaces.h"

namespace kavesh::detail {

inline constexpr int FRAGMENT_SLOTS = 256;

// One message being joined from its fragments, which may come in any order:
// each fragment's bytes go to its offset; the message is whole once the
// last fragment (the one without FLAG_MORE_FRAGMENTS) told its length and
// every byte up to it arrived exactly once.
struct FragmentSlot {
  std::array<std::uint8_t, FRAME_HEADER_SIZE> header;
  std::array<std::uint8_t, DATAGRAM_ROOM> data;
  std::bitset<DATAGRAM_ROOM> arrived;  // which bytes of `data` a fragment filled
  std::int32_t received;               // how many bytes arrived
  std::int32_t length;                 // the whole message's, once its last fragment came; else -1
  std::uint8_t complete;
};

struct FragmentStore {
  std::array<FragmentSlot, FRAGMENT_SLOTS> slots;
  std::int32_t count;
};

void reset_fragments(FragmentStore& store);

// Joins one fragment into the slot of its device and message; returns the
// slot once the message is whole, else null (still incomplete, or the
// fragment was refused: it overran the room, overlapped bytes that had
// arrived, or contradicted the message's length).
const FragmentSlot* reassemble(FragmentStore& store, Bytes datagram);

int take_in_reply(ExchangeContext& ctx, const platform::Ipv4Endpoint& sender, Bytes datagram,
                  const LocalInterface& local_interface);

// The firmware-dependent option and channel bits of `current`'s record.
void apply_product_rules(ExchangeContext& ctx);
void apply_product_rules(EnvRecord& record);

}  // namespace kavesh::detail
