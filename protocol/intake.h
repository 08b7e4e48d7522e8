#pragma once
// The intake of every received datagram: acceptance, capability bits,
// joining of fragments, deciphering, parsing, the per-product rules, and
// entry into the reply store and the device lists. It never reports: a
// datagram is taken in or silently dropped.

#include <array>
#include <cstdint>

#include "platform/net.h"
#include "protocol/frame.h"
#include "protocol/interfaces.h"

namespace kavesh::detail {

inline constexpr int FRAGMENT_SLOTS = 256;

struct FragmentSlot {
  std::array<std::uint8_t, FRAME_HEADER_SIZE> header;
  std::array<std::uint8_t, DATAGRAM_ROOM> data;
  std::int32_t received;
  std::uint8_t complete;
};

struct FragmentStore {
  std::array<FragmentSlot, FRAGMENT_SLOTS> slots;
  std::int32_t count;
};

void reset_fragments();
const FragmentStore& fragment_store();

// Joins one fragment into its slot; returns the slot once its last fragment
// is in, else null (still incomplete, or the fragment was refused).
const FragmentSlot* reassemble(Bytes datagram);

int take_in_reply(ExchangeContext& ctx, const platform::Ipv4Endpoint& sender, Bytes datagram,
                  const LocalInterface& local_interface);

// The firmware-dependent option and channel bits of `current`'s record.
void apply_product_rules(ExchangeContext& ctx);
void apply_product_rules(EnvRecord& record);

}  // namespace kavesh::detail
