/*
 * Builds device replies as raw bytes, so that receiving code can be fed exact datagrams. A spec
 * fills the header, the payload follows it, and the payload is enciphered if the flags ask for it.
 * Fragments are cut from such a finished reply, so they share one header and one checksum over the
 * whole payload.
 */
#pragma once
// Reply datagrams made by hand for the intake tests.

#include <vector>

#include "envdata/crc16.h"
#include "envdata/rc4.h"
#include "protocol/frame.h"

using namespace kavesh::detail;

namespace kavesh::test {

struct ReplySpec {
  MacAddress mac{};
  std::uint8_t command = CMD_SEARCH_ALL;
  std::uint8_t flags = FLAG_RESPONSE;
  std::uint8_t result = 0;
  std::uint16_t sequence = 1;
  std::uint16_t info_code = INFO_CAPABILITIES;
  std::uint16_t capabilities = 0;
  std::array<std::uint8_t, 3> firmware = {1, 5, 3};
};

// One whole reply; the payload is enciphered when the flags say so.
inline std::vector<std::uint8_t> make_reply(const ReplySpec& s, Bytes payload = {}) {
  FrameHeader h{};
  h.magic = FRAME_MAGIC;
  h.version = FRAME_VERSION;
  h.flags = s.flags;
  h.command = s.command;
  h.result = s.result;
  // Taken over the plain payload, before enciphering, because the same value is the cipher's key
  // below.
  h.check = crc16(payload);
  h.mac = s.mac;
  h.fw_major = s.firmware[0];
  h.fw_minor = s.firmware[1];
  h.fw_patch = s.firmware[2];
  h.sequence = s.sequence;
  h.info_code = s.info_code;
  h.capabilities = s.capabilities;
  std::vector<std::uint8_t> out(FRAME_HEADER_SIZE + payload.size());
  encode_header(h, out.data());
  std::copy(payload.begin(), payload.end(), out.begin() + FRAME_HEADER_SIZE);
  if (s.flags & FLAG_ENCIPHERED) {
    const MutableBytes body = MutableBytes(out).subspan(FRAME_HEADER_SIZE);
    EXPECT_TRUE(rc4_apply(h.check, body, body));
  }
  return out;
}

// The same reply cut into fragments of `piece` payload bytes (capability 6).
inline std::vector<std::vector<std::uint8_t>> make_fragments(ReplySpec s, Bytes payload, std::size_t piece) {
  // The spec is a copy, so the caller's own stays unchanged.
  s.capabilities |= 1u << 6;
  const auto whole = make_reply(s, payload);
  const Bytes body = Bytes(whole).subspan(FRAME_HEADER_SIZE);
  std::vector<std::vector<std::uint8_t>> out;
  // The piece size must not be 0, or the offset would never advance. An empty payload gives no
  // datagrams.
  for (std::size_t offset = 0; offset < body.size(); offset += piece) {
    const std::size_t n = std::min(piece, body.size() - offset);
    std::vector<std::uint8_t> datagram(whole.begin(), whole.begin() + FRAME_HEADER_SIZE);
    // The last fragment goes without the flag: 700 bytes in pieces of 300 start at 0, 300 and 600,
    // and only the first two carry it.
    if (offset + n < body.size()) datagram[5] |= FLAG_MORE_FRAGMENTS;
    store_le16(&datagram[22], static_cast<std::uint16_t>(offset));
    datagram.insert(datagram.end(), body.begin() + static_cast<std::ptrdiff_t>(offset),
                    body.begin() + static_cast<std::ptrdiff_t>(offset + n));
    out.push_back(std::move(datagram));
  }
  return out;
}

}  // namespace kavesh::test
