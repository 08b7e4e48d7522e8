#pragma once
// The settings of one device, as the device holds them. A plain value with no
// pointers, copied whole between the reader, the device table, the request
// being built and the file reader. Integers are held little-endian exactly as
// their items carry them; IPv4 addresses are four octets, first octet first;
// texts are NUL-padded with no terminator when full.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace kavesh {

inline constexpr int MAX_PORTS = 48;
inline constexpr int MAX_IO_POINTS = 8;

using Ipv4 = std::array<std::uint8_t, 4>;
using MacAddress = std::array<std::uint8_t, 6>;
template <std::size_t N>
using Field = std::array<std::uint8_t, N>;

struct PortSettings {
  std::uint32_t line_flags;  // bits 0..1 line type, bit 2 model flag, bits 4..5 default 3
  std::uint32_t max_baud;
  std::uint32_t baud;
  std::uint32_t peer_word_1;
  std::uint32_t peer_word_2;
  std::uint16_t local_port;
  std::uint16_t peer_port;
  std::uint8_t link_mode;
  std::uint8_t link_bits;
  std::array<std::uint16_t, 3> link_words;
  std::uint32_t port_word;
  std::uint16_t port_bits;
  Field<64> port_text;
  Field<32> port_name;
  std::uint32_t valid;  // derived: the port exists on the device
};

// The three runs of a port that travel byte for byte in the port items.
inline constexpr std::size_t PORT_LINE_SIZE = 12;   // line_flags .. baud
inline constexpr std::size_t PORT_LINK_SIZE = 20;   // peer_word_1 .. link_words
inline constexpr std::size_t PORT_EXTRA_SIZE = 6;   // port_word, port_bits
static_assert(offsetof(PortSettings, baud) + 4 - offsetof(PortSettings, line_flags) == PORT_LINE_SIZE);
static_assert(offsetof(PortSettings, link_words) + 6 - offsetof(PortSettings, peer_word_1) == PORT_LINK_SIZE);
static_assert(offsetof(PortSettings, port_bits) + 2 - offsetof(PortSettings, port_word) == PORT_EXTRA_SIZE);
static_assert(offsetof(PortSettings, local_port) - offsetof(PortSettings, peer_word_1) == 8);
static_assert(offsetof(PortSettings, link_mode) - offsetof(PortSettings, peer_word_1) == 12);

struct IoSettings {
  std::uint32_t io_flags;  // bit 0 default, bit 1 macros in use, bit 3 skip Modbus port check, bits 8..15 per output
  std::uint32_t io_word_1;
  std::uint16_t modbus_port;
  std::uint16_t io_word_2;
  std::uint16_t input_address;
  std::uint16_t output_address;
  std::uint32_t io_word_3;
  std::uint32_t io_interval;
  std::array<std::uint16_t, MAX_IO_POINTS> input_words;
  std::array<std::uint16_t, MAX_IO_POINTS> output_words;
};
static_assert(sizeof(IoSettings) == 56);
static_assert(offsetof(IoSettings, modbus_port) == 8 && offsetof(IoSettings, io_interval) == 20);
static_assert(offsetof(IoSettings, input_words) == 24 && offsetof(IoSettings, output_words) == 40);

// Laid out like the first three fields of a PortSettings.
struct AuxPort {
  std::uint32_t line_flags;
  std::uint32_t max_baud;
  std::uint32_t baud;
};
static_assert(sizeof(AuxPort) == PORT_LINE_SIZE);

struct WebSettings {
  std::uint16_t web_port;
  Field<8> rest;
};
static_assert(sizeof(WebSettings) == 10);

struct EnvRecord {
  MacAddress mac;
  Field<6> ident_tail;
  std::uint16_t fw_major;        // derived
  std::uint16_t fw_minor_patch;  // derived: minor * 256 + patch
  Ipv4 local_ip;
  Ipv4 subnet_mask;
  Ipv4 ip_word_2;
  Field<48> text_block_0;  // a 32-byte text and four 32-bit words
  Ipv4 reply_address;      // derived: where the device's reply came from
  Ipv4 ip_word_3;
  std::uint16_t family_id;
  std::uint16_t product_id;
  Field<48> text_block_1;
  Field<64> mode_text;
  Field<32> spare_32;
  Field<18> addr_block_0;
  Field<16> addr_block_2;
  Field<16> addr_block_3;
  std::array<Field<16>, MAX_PORTS> port_addr_blocks;
  std::array<PortSettings, MAX_PORTS> ports;
  std::uint32_t options;
  Field<6> block_33;  // a u32 then a u16
  Field<8> block_34;
  Field<64> comment;
  Field<10> password_1;
  Field<10> password_2;
  Field<20> block_43;
  Field<16> model_text;
  Field<64> block_46_1;
  std::uint8_t di_count;  // derived
  std::uint8_t do_count;  // derived
  std::uint16_t io_web_port;
  std::array<Field<32>, MAX_IO_POINTS> output_macros;
  Field<64> io_text;
  std::array<Field<16>, MAX_IO_POINTS> input_names;
  std::array<Field<16>, MAX_IO_POINTS> output_names;
  IoSettings io_settings;
  std::uint32_t has_io;  // derived
  std::array<std::uint32_t, 3> ip_trap_env;
  WebSettings web_settings;
  std::uint32_t wlan_flags;
  Field<32> ssid;
  Field<20> wlan_block_2;
  Field<52> wlan_block_3;
  Field<64> passphrase;
  Field<32> psk;
  Field<16> wlan_table;
  std::uint8_t wlan_byte;
  Field<48> text_block_3;
  std::uint32_t has_wlan;  // derived
  AuxPort aux_port;
  std::uint8_t aux_byte;
  Field<16> aux_block_2;
  Field<64> aux_text_0;
  Field<64> aux_text_1;
  Field<20> aux_block_3;  // two u16 values at bytes 12..13 and 14..15
  std::uint16_t aux_word;
  Field<12> block_46_0;
  Field<8> block_46_2;
};

static_assert(std::is_trivially_copyable_v<EnvRecord> && std::is_standard_layout_v<EnvRecord>);
static_assert(offsetof(EnvRecord, ident_tail) == offsetof(EnvRecord, mac) + 6,
              "item 1 carries mac and ident_tail as one 12-byte run");

// Bits of `options` that the tool itself sets, clears or tests.
inline constexpr std::uint32_t OPTION_SKIP_ADDRESS_CHECK = (1u << 3) | (1u << 4);
inline constexpr std::uint32_t OPTION_REFUSE_PORT_23 = 1u << 17;
inline constexpr std::uint32_t OPTION_NO_ADDRESS_BLOCKS = 1u << 18;
inline constexpr std::uint32_t OPTION_IO_WEB_PORT = 1u << 20;
inline constexpr int OPTION_MODE_SHIFT = 21;

// The mode field of `options` (bits 21..23): picks item 35/128 or 35/129.
inline unsigned mode_field(std::uint32_t options) { return (options >> OPTION_MODE_SHIFT) & 7u; }

}  // namespace kavesh

namespace kavesh {

// The byte runs of a port that its items carry (see the sizes above).
template <class Port>
auto port_run(Port& port, std::size_t offset, std::size_t size) {
  using Byte = std::conditional_t<std::is_const_v<Port>, const std::uint8_t, std::uint8_t>;
  return std::span<Byte>(reinterpret_cast<Byte*>(&port) + offset, size);
}
template <class Port>
auto port_line_bytes(Port& port) {
  return port_run(port, offsetof(PortSettings, line_flags), PORT_LINE_SIZE);
}
template <class Port>
auto port_link_bytes(Port& port) {
  return port_run(port, offsetof(PortSettings, peer_word_1), PORT_LINK_SIZE);
}
template <class Port>
auto port_extra_bytes(Port& port) {
  return port_run(port, offsetof(PortSettings, port_word), PORT_EXTRA_SIZE);
}

}  // namespace kavesh
