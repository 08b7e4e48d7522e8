#include "protocol/frame.h"

#include <algorithm>

#include "envdata/crc16.h"
#include "envdata/rc4.h"
#include "protocol/library_state.h"

namespace kavesh {

FrameHeader decode_header(Bytes d) {
  FrameHeader h{};
  std::copy_n(d.begin(), 4, h.magic.begin());
  h.version = d[4];
  h.flags = d[5];
  h.command = d[6];
  h.result = d[7];
  h.check = load_le16(&d[8]);
  std::copy_n(d.begin() + 10, 6, h.mac.begin());
  h.reserved_16 = d[16];
  h.fw_major = d[17];
  h.fw_minor = d[18];
  h.fw_patch = d[19];
  h.sequence = load_le16(&d[20]);
  h.fragment_offset = load_le16(&d[22]);
  h.info_code = load_le16(&d[24]);
  h.capabilities = load_le16(&d[26]);
  std::copy_n(d.begin() + 28, 4, h.reserved_28.begin());
  return h;
}

void encode_header(const FrameHeader& h, std::uint8_t* out) {
  std::copy(h.magic.begin(), h.magic.end(), out);
  out[4] = h.version;
  out[5] = h.flags;
  out[6] = h.command;
  out[7] = h.result;
  store_le16(out + 8, h.check);
  std::copy(h.mac.begin(), h.mac.end(), out + 10);
  out[16] = h.reserved_16;
  out[17] = h.fw_major;
  out[18] = h.fw_minor;
  out[19] = h.fw_patch;
  store_le16(out + 20, h.sequence);
  store_le16(out + 22, h.fragment_offset);
  store_le16(out + 24, h.info_code);
  store_le16(out + 26, h.capabilities);
  std::copy(h.reserved_28.begin(), h.reserved_28.end(), out + 28);
}

}  // namespace kavesh

namespace kavesh::detail {

std::unique_ptr<ExchangeContext> new_exchange_context(ProtocolState& state, std::uint8_t command, int reply_limit) {
  auto ctx = std::make_unique<ExchangeContext>();
  ctx->state = &state;
  ctx->reply_limit = std::max(reply_limit, 1);
  // The store grows with the answers: an exchange hears one device, a
  // search as many as answer, and a record is several kilobytes.
  ctx->reply_store = std::make_unique<ReplyStore>();
  ctx->command = command;
  return ctx;
}

void fill_request_header(ExchangeContext& ctx) {
  FrameHeader& h = ctx.request.header;
  ctx.send_length = 0;
  h.magic = FRAME_MAGIC;
  h.version = FRAME_VERSION;
  h.command = static_cast<std::uint8_t>(ctx.command);
  h.result = 0;
  h.sequence = static_cast<std::uint16_t>(ctx.state->next_sequence++);
  h.fragment_offset = 0;
  h.flags = static_cast<std::uint8_t>(ctx.request_flags);
}

namespace {

int build_header_only(ExchangeContext& ctx, bool with_target_mac) {
  fill_request_header(ctx);
  ctx.request.header.flags |= FLAG_ENCIPHERED;
  if (with_target_mac) ctx.request.header.mac = ctx.request.env.mac;
  encode_header(ctx.request.header, ctx.send_buffer.data());
  ctx.send_length = static_cast<std::int32_t>(FRAME_HEADER_SIZE);
  return 1;
}

}  // namespace

int build_search_all_request(ExchangeContext& ctx) { return build_header_only(ctx, false); }

int build_search_one_request(ExchangeContext& ctx) { return build_header_only(ctx, true); }

bool complete_request_with_payload(ExchangeContext& ctx, Bytes payload) {
  if (payload.size() > PAYLOAD_ROOM) return false;
  FrameHeader& h = ctx.request.header;
  h.mac = ctx.request.env.mac;
  const MutableBytes body = MutableBytes(ctx.send_buffer).subspan(FRAME_HEADER_SIZE, payload.size());
  std::copy(payload.begin(), payload.end(), body.begin());
  h.check = crc16(payload);
  encode_header(h, ctx.send_buffer.data());
  if (h.flags & FLAG_ENCIPHERED) {
    const auto key = exchange_key(*ctx.state, h.check);
    if (!key) return false;
    rc4_apply_with_key(*key, body, body);
  }
  ctx.send_length = static_cast<std::int32_t>(FRAME_HEADER_SIZE + payload.size());
  return true;
}

bool reply_stored(const ExchangeContext& ctx, const MacAddress& mac) {
  const std::size_t stored = std::min<std::size_t>(static_cast<std::size_t>(std::max(ctx.reply_count, 0)),
                                                   ctx.reply_store->size());
  for (std::size_t i = 0; i < stored; ++i)
    if ((*ctx.reply_store)[i].mac == mac) return true;
  return false;
}

namespace {

// A full store drops the answer, but the device it names is counted, so that
// a search can say how many devices it could not list.
void turn_away(ExchangeContext& ctx, const MacAddress& mac) {
  if (ctx.turned_away.size() < TURNED_AWAY_LIMIT && !reply_stored(ctx, mac)) ctx.turned_away.insert(mac);
}

}  // namespace

bool accept_reply(ExchangeContext& ctx, Bytes datagram, const platform::Ipv4Octets& sender) {
  if (datagram.size() < FRAME_HEADER_SIZE) return false;
  const FrameHeader h = decode_header(datagram);
  ctx.current.header = h;
  if (h.magic != FRAME_MAGIC) return false;
  if (!(h.flags & FLAG_RESPONSE)) return false;
  // No device has the all-zero hardware address; as a reply's address it would
  // match any request that names no device (a search for an address).
  if (h.mac == MacAddress{}) return false;
  // The devices carry the request's command in their answers: a late answer
  // to an earlier search is not the answer to a write.
  if (ctx.command != CMD_SEARCH_ALL && h.command != ctx.command) return false;
  const bool search_reply = ctx.command == CMD_SEARCH_ALL && h.command == CMD_SEARCH_ALL;
  const bool from_target_mac = h.mac == ctx.request.header.mac;
  const bool from_target_address = (h.flags & FLAG_DIRECTED) && sender == ctx.request.env.reply_address;
  if (!(search_reply || from_target_mac || from_target_address)) return false;
  if (ctx.reply_count >= ctx.reply_limit) {
    turn_away(ctx, h.mac);
    return false;
  }
  ctx.reply_enciphered = (h.flags & FLAG_ENCIPHERED) ? 1 : 0;
  return true;
}

}  // namespace kavesh::detail
