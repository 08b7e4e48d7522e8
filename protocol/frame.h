#pragma once
// The 32-byte header of every datagram, the working record of one search or
// exchange, the building of requests and the acceptance of replies.

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "kavesh/bytes.h"
#include "kavesh/env_reader.h"
#include "kavesh/env_record.h"
#include "platform/net.h"
#include "kavesh/device_summary.h"

namespace kavesh {

inline constexpr std::array<std::uint8_t, 4> FRAME_MAGIC = {0x2A, 0x76, 0x4E, 0x01};
inline constexpr std::uint8_t FRAME_VERSION = 0x33;
inline constexpr std::size_t FRAME_HEADER_SIZE = 32;
inline constexpr std::size_t DATAGRAM_ROOM = 10000;
inline constexpr std::size_t PAYLOAD_ROOM = DATAGRAM_ROOM - FRAME_HEADER_SIZE;  // 9968

enum : std::uint8_t {
  FLAG_ENCIPHERED = 0x01,
  FLAG_DIRECTED = 0x02,
  FLAG_MORE_FRAGMENTS = 0x04,
  FLAG_RESPONSE = 0x80,
};

enum : std::uint8_t {
  CMD_SEARCH_ALL = 1,
  CMD_SEARCH_ONE = 2,
  CMD_SET_ENVIRONMENT = 3,
  CMD_WRITE_PASSWORDS = 4,
  CMD_READ_DATA = 5,
};

inline constexpr std::uint16_t INFO_CAPABILITIES = 195;

// The capability bits a device announces in `capabilities` (when
// `info_code` is INFO_CAPABILITIES); the others are kept, not interpreted.
enum : int {
  CAP_LONG_FORM = 2,       // the environment writer's long passphrase items
  CAP_FRAGMENTS = 6,       // takes fragmented requests; its replies may be fragments
  CAP_ADDRESS_BLOCKS = 10, // the environment writer's address blocks
};

// The result byte of a device's answer: 0 is success; what 1, 4 and 5 mean
// is the device's own matter.
enum : std::uint8_t {
  RESULT_DONE = 0,
  RESULT_1 = 1,  // the simulator: the block did not decipher, check or parse
  RESULT_PASSWORD_REFUSED = 2,
  RESULT_OTHER_PRODUCT = 3,
  RESULT_4 = 4,
  RESULT_5 = 5,
};

// The header as values; decode_header and encode_header move it to and from
// the wire, where `magic` is in network order and the 16-bit fields are
// little-endian.
struct FrameHeader {
  std::array<std::uint8_t, 4> magic;
  std::uint8_t version;
  std::uint8_t flags;
  std::uint8_t command;
  std::uint8_t result;
  std::uint16_t check;
  MacAddress mac;
  std::uint8_t reserved_16;
  std::uint8_t fw_major;
  std::uint8_t fw_minor;
  std::uint8_t fw_patch;
  std::uint16_t sequence;
  std::uint16_t fragment_offset;
  std::uint16_t info_code;
  std::uint16_t capabilities;
  std::array<std::uint8_t, 4> reserved_28;
};
static_assert(sizeof(FrameHeader) == FRAME_HEADER_SIZE);
static_assert(offsetof(FrameHeader, check) == 8 && offsetof(FrameHeader, mac) == 10);
static_assert(offsetof(FrameHeader, fw_major) == 17 && offsetof(FrameHeader, sequence) == 20);
static_assert(offsetof(FrameHeader, fragment_offset) == 22 && offsetof(FrameHeader, info_code) == 24);
static_assert(offsetof(FrameHeader, capabilities) == 26 && offsetof(FrameHeader, reserved_28) == 28);

// Reads the first 32 bytes of `datagram`; the caller has checked its length.
FrameHeader decode_header(Bytes datagram);
void encode_header(const FrameHeader& header, std::uint8_t* out);

struct FrameRecord {
  FrameHeader header;
  EnvRecord env;
};

}  // namespace kavesh

namespace kavesh::detail {

inline constexpr int REPLY_LIMIT = 256;
// Who answered: at most reply_limit devices (256 for an exchange, the device
// table's capacity for a search), one each, in the order their first answers
// came. What an answer held goes to `current` and to the device lists; the
// store keeps only what tells the answers apart, so that a search of
// thousands of devices does not hold every record twice.
struct StoredReply {
  MacAddress mac;
  platform::Ipv4Octets reply_address;
};
using ReplyStore = std::vector<StoredReply>;
// Answers turned away at a full store are counted by device up to this many.
inline constexpr std::size_t TURNED_AWAY_LIMIT = 1 << 16;

struct ProtocolState;

// The working record of one search or exchange of the library whose state
// it names.
struct ExchangeContext {
  ProtocolState* state;
  std::unique_ptr<ReplyStore> reply_store;
  FrameRecord current;
  FrameRecord request;
  std::int32_t command;
  std::int32_t request_flags;
  std::int32_t reply_taken;
  std::int32_t reply_count;
  std::int32_t reply_limit;
  std::int32_t reply_enciphered;
  // 1 when every item of the last reply taken in was read, else 0.
  std::int32_t reply_parse_result;
  std::array<std::int32_t, CAPABILITY_COUNT> capability_flags;
  Blob blob;
  std::array<std::uint8_t, DATAGRAM_ROOM> send_buffer;
  std::int32_t send_length;
  std::int32_t table49_count;
  Table49 table49;
  std::int32_t table51_count;
  Table51 table51;
  // Devices whose answers found the store full (none of them was stored).
  std::set<MacAddress> turned_away;

  // Where the environment reader writes a reply's block.
  EnvReaderTarget reader_target() {
    return {current.env, blob, table49_count, table49, table51_count, table51};
  }
};

// A context with everything zero, the reply store allocated and zeroed, the
// given reply limit (256 unless a search's table holds more) and command.
std::unique_ptr<ExchangeContext> new_exchange_context(ProtocolState& state, std::uint8_t command,
                                                      int reply_limit = REPLY_LIMIT);

// Takes the next value of the library's request counter (its low 16 bits go
// into `sequence`).
void fill_request_header(ExchangeContext& ctx);
int build_search_all_request(ExchangeContext& ctx);
int build_search_one_request(ExchangeContext& ctx);
// Completes a request whose header fill_request_header made: the plaintext
// payload, its CRC as `check`, the header, and the encipherment of the
// payload when FLAG_ENCIPHERED is set. False when the payload does not fit,
// or no key base is in force to encipher it.
bool complete_request_with_payload(ExchangeContext& ctx, Bytes payload);

// Whether the store already holds an answer of the device with this address.
bool reply_stored(const ExchangeContext& ctx, const MacAddress& mac);

// The acceptance tests for one received datagram; copies its header into
// `current` (which the caller zeroed). Datagrams shorter than a header are dropped.
bool accept_reply(ExchangeContext& ctx, Bytes datagram, const platform::Ipv4Octets& sender);

}  // namespace kavesh::detail
