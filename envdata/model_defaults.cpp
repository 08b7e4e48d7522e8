#include "kavesh/model_defaults.h"
#include "kavesh/product_models.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "kavesh/bytes.h"

namespace kavesh {
namespace {

struct ModelDefaults {
  int code;
  std::uint16_t family;
  std::uint16_t product;
  int ports;
  std::uint32_t line_type;
  std::uint32_t top_baud;
};

constexpr std::array<ModelDefaults, 36> MODEL_DEFAULTS = {{
    {16, 16, 32, 1, 1, 230400},  {17, 17, 17, 2, 1, 230400},  {18, 18, 35, 2, 3, 1843200},
    {20, 20, 38, 1, 3, 230400},  {21, 21, 39, 1, 1, 230400},  {32, 16, 32, 1, 1, 230400},
    {33, 33, 33, 1, 1, 230400},  {34, 34, 34, 1, 1, 230400},  {35, 18, 35, 2, 3, 1843200},
    {36, 17, 36, 2, 1, 230400},  {37, 17, 37, 2, 1, 230400},  {38, 20, 38, 1, 3, 230400},
    {39, 21, 39, 1, 1, 230400},  {40, 40, 40, 1, 1, 1843200}, {41, 41, 41, 1, 1, 230400},
    {42, 42, 42, 1, 1, 1843200}, {43, 43, 43, 1, 3, 921600},  {44, 44, 44, 1, 1, 230400},
    {45, 45, 45, 1, 3, 230400},  {46, 46, 46, 1, 3, 230400},  {47, 47, 47, 1, 3, 230400},
    {48, 48, 48, 0, 1, 230400},  {49, 49, 49, 4, 3, 460800},  {50, 50, 50, 0, 1, 230400},
    {52, 52, 52, 0, 1, 230400},  {53, 53, 53, 1, 3, 230400},  {54, 54, 54, 32, 1, 115200},
    {55, 55, 55, 1, 3, 921600},  {57, 57, 57, 16, 1, 115200}, {58, 58, 58, 48, 1, 115200},
    {59, 59, 59, 1, 3, 921600},  {60, 60, 60, 1, 3, 230400},  {61, 61, 61, 1, 3, 921600},
    {62, 62, 62, 1, 1, 230400},  {63, 63, 63, 1, 3, 230400},  {96, 96, 96, 0, 0, 0},
}};

constexpr std::uint32_t DEFAULT_BAUD = 19200;

std::optional<ModelDefaults> find_model(int code) {
  const auto row = std::find_if(MODEL_DEFAULTS.begin(), MODEL_DEFAULTS.end(),
                                [&](const ModelDefaults& m) { return m.code == code; });
  if (row == MODEL_DEFAULTS.end()) return std::nullopt;
  return *row;
}

bool is_wireless_model(const EnvRecord& r, bool device_has_wlan) {
  const unsigned p = r.product_id;
  return code_is(r.family_id, Family::xkc_wireless) || is_wireless_product(p) ||
         (code_is(p, Product::wmt) && device_has_wlan);
}

// The factory defaults give the auxiliary port by the family field alone.
bool has_default_aux_port(const EnvRecord& r) { return code_is(r.family_id, Product::xkd_px6, Product::xkd_px7); }

std::uint16_t first_local_port(int code) {
  if (code >= 0 && code <= 0xFFFF && is_multi_port_product(static_cast<std::uint16_t>(code))) return 14701;
  return code == 49 ? 14700 : 1470;
}

void default_port(PortSettings& port, const ModelDefaults& m, int i, std::uint16_t first_port) {
  port.valid = 1;
  port.port_text.fill(0);
  port.port_name.fill(0);
  std::uint32_t flags = (port.line_flags & ~0xFu) | m.line_type;
  if (m.code == 47 || m.code == 63) flags |= 1u << 2;
  port.line_flags = (flags & 0xFE05C03Fu) | 0x30u;
  port.baud = DEFAULT_BAUD;
  port.max_baud = (i == 1 && (code_is(m.family, Family::xka_r59) || code_is(m.product, Product::xka_r59))) ? 921600 : m.top_baud;
  port.local_port = static_cast<std::uint16_t>(first_port + i);
  port.peer_word_1 = port.peer_word_2 = 0;
  port.peer_port = 0;
  port.link_mode = 0;
  port.link_words = {};
  port.port_word = 0;
  port.link_bits &= 0xF0;
  port.port_bits &= static_cast<std::uint16_t>(~0xF007u);
}

void default_ports(EnvRecord& r, const ModelDefaults& m) {
  const std::uint16_t first_port = first_local_port(m.code);
  for (int i = 0; i < MAX_PORTS; ++i) {
    if (i < m.ports) default_port(r.ports[i], m, i, first_port);
    else r.ports[i].valid = 0;
  }
}

void default_aux_port(EnvRecord& r, const ModelDefaults& m) {
  r.aux_port.line_flags = (r.aux_port.line_flags & 0xFE05C030u) | (m.line_type & 3u) | 0x30u;
  r.aux_port.max_baud = m.top_baud;
  r.aux_port.baud = DEFAULT_BAUD;
  r.aux_byte = 0;
  r.aux_block_2.fill(0);
  r.aux_text_0.fill(0);
  r.aux_text_1.fill(0);
  r.aux_word = 0;
  r.aux_block_3.fill(0);
  store_le16(r.aux_block_3.data() + 12, 60);
  store_le16(r.aux_block_3.data() + 14, 60);
}

void default_options(EnvRecord& r, bool io_model) {
  r.options = (r.options & 0xE3F2E002u) | 0x20002u;
  if (io_model) {
    r.options |= OPTION_IO_WEB_PORT;
    r.io_web_port = 80;
  } else {
    r.options &= ~OPTION_IO_WEB_PORT;
  }
  r.options &= ~(0xFu << OPTION_MODE_SHIFT);
}

void clear_blocks(EnvRecord& r) {
  r.addr_block_0.fill(0);
  r.addr_block_2.fill(0);
  r.addr_block_3.fill(0);
  for (auto& block : r.port_addr_blocks) block.fill(0);
  r.block_33.fill(0);
  r.block_34.fill(0);
  r.block_43.fill(0);
  r.comment.fill(0);
  r.model_text.fill(0);
  r.block_46_1.fill(0);
  r.web_settings = {};
}

void name_point(Field<16>& name, const char* format, int k) {
  char text[32] = {};
  std::snprintf(text, sizeof text, format, k);
  fill_from(name, Bytes(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)));
}

void default_io_group(EnvRecord& r) {
  IoSettings& io = r.io_settings;
  io.io_flags = (io.io_flags & 0xFFF00000u) | 1u;
  r.web_settings.web_port = 80;
  io.modbus_port = 502;
  io.io_word_2 = 1;
  io.input_address = 0;
  io.output_address = 8;
  io.io_word_1 = 0;
  io.io_word_3 = 0;
  io.io_interval = 1000;
  r.has_io = 1;
  r.io_web_port = 80;
  const unsigned p = r.product_id;
  if (code_is(r.family_id, Family::xkb_io) || code_is(p, Product::xkb_p72, Product::xkb_r72)) {
    r.di_count = r.do_count = 8;
  } else if (code_is(p, Product::xkb_p96)) {
    r.di_count = r.do_count = 4;
  } else if (code_is(p, Product::xkb_p39)) {
    r.di_count = 2;
    r.do_count = 1;
  }
  for (int k = 0; k < r.do_count; ++k) {
    io.output_words[k] = 0;
    r.output_macros[k].fill(0);
    name_point(r.output_names[k], "DO%d", k);
  }
  for (int k = 0; k < r.di_count; ++k) {
    io.input_words[k] = 0;
    name_point(r.input_names[k], "DI%d", k);
  }
  r.io_text.fill(0);
}

void default_wireless_group(EnvRecord& r) {
  r.wlan_flags = 0;
  r.ssid.fill(0);
  r.wlan_block_2.fill(0);
  r.wlan_block_3.fill(0);
  r.passphrase.fill(0);
  r.psk.fill(0);
  r.wlan_table.fill(0);
  r.wlan_byte = 0;
  r.text_block_3.fill(0);
  const unsigned p = r.product_id;
  r.wlan_flags = (code_is(p, Product::xkc_r27, Product::xkc_r94, Product::xkc_p94, Product::xkc_r26, Product::wmt)) ? 0x06004011u : 0x4011u;
  r.has_wlan = 1;
  constexpr std::string_view SSID = "varnel";
  std::copy(SSID.begin(), SSID.end(), r.ssid.begin());
}

}  // namespace

int apply_model_defaults(int model_code, bool device_has_wlan, EnvRecord& r) {
  const auto model = find_model(model_code);
  if (!model) return 0;
  r.family_id = model->family;
  r.product_id = model->product;
  r.local_ip = {10, 1, 0, 1};
  r.subnet_mask = {255, 0, 0, 0};
  r.ip_word_2 = {};
  r.ip_word_3 = {};
  r.text_block_0.fill(0);
  r.text_block_1.fill(0);
  r.mode_text.fill(0);
  r.spare_32.fill(0);
  default_ports(r, *model);
  if (has_default_aux_port(r)) default_aux_port(r, *model);
  const bool io_model = is_io_model(r.family_id, r.product_id);
  default_options(r, io_model);
  clear_blocks(r);
  if (io_model) default_io_group(r);
  r.ip_trap_env = {};
  if (is_wireless_model(r, device_has_wlan)) default_wireless_group(r);
  r.web_settings.web_port = 80;
  r.block_46_0.fill(0);
  r.block_46_2.fill(0);
  return 1;
}

}  // namespace kavesh
