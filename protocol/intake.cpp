#include "protocol/intake.h"

#include <algorithm>
#include <memory>

#include "kavesh/env_reader.h"
#include "envdata/rc4.h"
#include "protocol/device_table.h"
#include "protocol/library_state.h"

namespace kavesh::detail {
namespace {

bool is_fragment(const FrameHeader& h) {
  return (h.capabilities & (1u << CAP_FRAGMENTS)) && ((h.flags & FLAG_MORE_FRAGMENTS) || h.fragment_offset != 0);
}

FragmentSlot* unfinished_slot_of(FragmentStore& store, const FrameHeader& h) {
  for (int i = 0; i < store.count; ++i) {
    FragmentSlot& slot = store.slots[i];
    if (slot.complete) continue;
    const FrameHeader held = decode_header(slot.header);
    if (held.mac == h.mac && held.sequence == h.sequence) return &slot;
  }
  return nullptr;
}

// Where a fragment goes: the unfinished slot of its device and message, or
// the next free slot (none past the 256th).
FragmentSlot* slot_for(FragmentStore& store, const FrameHeader& h) {
  if (FragmentSlot* slot = unfinished_slot_of(store, h)) return slot;
  if (store.count >= FRAGMENT_SLOTS) return nullptr;
  FragmentSlot& slot = store.slots[store.count++];
  slot.length = -1;
  return &slot;
}

// Whether `piece` at `offset` fits the slot: inside the room, on bytes that
// have not arrived, and within the message's length once that is known.
bool fits(const FragmentSlot& slot, std::size_t offset, std::size_t size, bool last) {
  if (offset > slot.data.size() || size > slot.data.size() - offset) return false;
  const std::size_t end = offset + size;
  if (slot.length >= 0 && (last || end > static_cast<std::size_t>(slot.length))) return false;
  if (last && slot.received > 0) {
    // The bytes already here must all lie before the length this one tells.
    for (std::size_t i = end; i < slot.data.size(); ++i)
      if (slot.arrived[i]) return false;
  }
  for (std::size_t i = offset; i < end; ++i)
    if (slot.arrived[i]) return false;
  return true;
}

void read_capabilities(ExchangeContext& ctx, const FrameHeader& h) {
  ctx.capability_flags.fill(0);
  if (h.info_code != INFO_CAPABILITIES) return;
  for (int i = 0; i < CAPABILITY_COUNT; ++i) ctx.capability_flags[i] = (h.capabilities >> i) & 1;
}

void enter_device(ExchangeContext& ctx, const platform::Ipv4Endpoint& sender, Bytes payload,
                  const LocalInterface& local_interface, int parse_result) {
  auto entry = std::make_unique<DeviceEntry>();
  entry->local_interface = local_interface.address_text;
  entry->mac = ctx.current.env.mac;
  entry->payload.assign(payload.begin(), payload.end());
  entry->enciphered = ctx.reply_enciphered;
  entry->capability_flags = ctx.capability_flags;
  entry->env = ctx.current.env;
  entry->sender_port = sender.port;
  const int kind = (ctx.current.header.flags & FLAG_DIRECTED) ? LIST_DIRECTED : LIST_BROADCAST;
  insert_device(ctx.state->devices, kind, *entry, parse_result);
}

}  // namespace

void reset_fragments(FragmentStore& store) {
  // Slots past the count were never taken and are still all zero.
  for (int i = 0; i < store.count; ++i) store.slots[i] = FragmentSlot{};
  store.count = 0;
}

const FragmentSlot* reassemble(FragmentStore& fragments, Bytes datagram) {
  if (datagram.size() < FRAME_HEADER_SIZE) return nullptr;
  const FrameHeader h = decode_header(datagram);
  const Bytes piece = datagram.subspan(FRAME_HEADER_SIZE);
  const bool last = (h.flags & FLAG_MORE_FRAGMENTS) == 0;
  FragmentSlot* slot = slot_for(fragments, h);
  // A fragment that does not fit is dropped; the slot stays as it was.
  if (!slot || !fits(*slot, h.fragment_offset, piece.size(), last)) return nullptr;
  std::copy_n(datagram.begin(), FRAME_HEADER_SIZE, slot->header.begin());
  std::copy(piece.begin(), piece.end(), slot->data.begin() + h.fragment_offset);
  for (std::size_t i = 0; i < piece.size(); ++i) slot->arrived[h.fragment_offset + i] = true;
  slot->received += static_cast<std::int32_t>(piece.size());
  if (last) slot->length = static_cast<std::int32_t>(h.fragment_offset + piece.size());
  if (slot->length < 0 || slot->received != slot->length) return nullptr;
  slot->complete = 1;
  return slot;
}

int take_in_reply(ExchangeContext& ctx, const platform::Ipv4Endpoint& sender, Bytes datagram,
                  const LocalInterface& local_interface) {
  ctx.current = FrameRecord{};
  // More than the receive room is never a whole answer (and would not fit the entry's payload).
  if (datagram.size() > DATAGRAM_ROOM) return 1;
  if (!accept_reply(ctx, datagram, sender.address)) return 1;
  const FrameHeader& h = ctx.current.header;
  read_capabilities(ctx, h);
  Bytes payload = datagram.subspan(FRAME_HEADER_SIZE);
  if (is_fragment(h)) {
    const FragmentSlot* slot = reassemble(ctx.state->fragments, datagram);
    if (!slot) return 1;
    payload = Bytes(slot->data).first(slot->received);
  }
  std::array<std::uint8_t, DATAGRAM_ROOM> plain;
  int parse_result = 1;
  if (!payload.empty()) {
    if (ctx.reply_enciphered) {
      const MutableBytes work = MutableBytes(plain).first(payload.size());
      // Without a key base nothing is deciphered: the reply is dropped.
      const auto key = exchange_key(*ctx.state, h.check);
      if (!key) return 1;
      rc4_apply_with_key(*key, payload, work);
      payload = work;
    }
    parse_result = parse_env_block(payload, ctx.reader_target());
  }
  ctx.reply_taken = 1;
  ctx.reply_parse_result = parse_result;
  ctx.current.env.mac = h.mac;
  ctx.current.env.reply_address = sender.address;
  if (parse_result == 1) {
    ctx.current.env.fw_major = h.fw_major;
    ctx.current.env.fw_minor_patch = static_cast<std::uint16_t>(h.fw_minor * 256 + h.fw_patch);
    apply_product_rules(ctx);
  }
  // A second answer in a stored device's name: the device again (a copy, its
  // other port), or another host claiming its hardware address.
  if (reply_stored(ctx, ctx.current.env.mac)) {
    const int kind = (h.flags & FLAG_DIRECTED) ? LIST_DIRECTED : LIST_BROADCAST;
    note_second_sender(ctx.state->devices, kind, ctx.current.env.mac, sender);
    return 1;
  }
  ReplyStore& store = *ctx.reply_store;
  // A context used again from its start overwrites what it held.
  const StoredReply stored{ctx.current.env.mac, ctx.current.env.reply_address};
  if (static_cast<std::size_t>(ctx.reply_count) < store.size()) store[static_cast<std::size_t>(ctx.reply_count)] = stored;
  else store.push_back(stored);
  const bool makes_entry = ctx.command == CMD_SEARCH_ALL || h.command == CMD_SEARCH_ONE ||
                           h.command == CMD_SET_ENVIRONMENT || h.command == CMD_WRITE_PASSWORDS;
  if (makes_entry) enter_device(ctx, sender, payload, local_interface, parse_result);
  ++ctx.reply_count;
  return 1;
}

}  // namespace kavesh::detail
