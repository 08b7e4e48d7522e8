// The firmware-dependent bits of a device's record: which options and which
// channel bit 18 its firmware version supports, by family and product.
#include "protocol/intake.h"

namespace kavesh::detail {
namespace {

constexpr std::uint32_t BIT_25 = 0x02000000u;
constexpr std::uint32_t BITS_25_19_18 = 0x020C0000u;
constexpr std::uint32_t CHANNEL_BIT_18 = 0x40000u;

struct Version {
  unsigned major, minor, patch;
};

bool is_any(unsigned value, std::initializer_list<unsigned> codes) {
  for (const unsigned code : codes)
    if (value == code) return true;
  return false;
}

void set_or_clear(std::uint32_t& word, std::uint32_t set_bits, std::uint32_t clear_bits, bool set) {
  if (set) word |= set_bits;
  else word &= ~clear_bits;
}

void option_rules(EnvRecord& r, unsigned f, unsigned p, const Version& v) {
  if (f == 0x10 || is_any(p, {0x20, 0x21, 0x22, 0x34}))  // 1
    if (r.io_web_port == 0) r.io_web_port = 80;
  if (is_any(f, {0x11, 0x12}) || is_any(p, {0x23, 0x24, 0x25}))  // 2
    set_or_clear(r.options, BIT_25, BITS_25_19_18, v.major >= 1 && v.minor >= 2);
  if (f == 0x14 || p == 0x26)  // 3
    set_or_clear(r.options, BIT_25, BITS_25_19_18, v.major >= 1 && v.minor >= 3);
  if (f == 0x29 || p == 0x29)  // 4
    set_or_clear(r.options, BIT_25, BITS_25_19_18, v.major >= 1 && v.minor >= 5);
  if (f == 0x2D || is_any(p, {0x2D, 0x2E, 0x35, 0x3C})) r.options &= ~BIT_25;  // 5
  if (f == 0x30 || p == 0x30) set_or_clear(r.options, BIT_25, BIT_25, v.major >= 3);  // 6
}

void channel_bit(EnvRecord& r, int channel, bool set) {
  set_or_clear(r.ports[channel].line_flags, CHANNEL_BIT_18, CHANNEL_BIT_18, set);
}

void channel_rules(EnvRecord& r, unsigned f, unsigned p, const Version& v) {
  if (is_any(f, {0x10, 0x11, 0x12}) || (p >= 0x20 && p <= 0x25)) {  // 7
    const bool supported = v.major >= 1 && (v.minor >= 3 || (v.minor == 2 && v.patch >= 4));
    for (int channel : {0, 1})
      if (r.ports[channel].valid == 1) channel_bit(r, channel, supported);
  }
  if (f == 0x14 || p == 0x26)  // 8
    channel_bit(r, 0, v.major >= 1 && (v.minor >= 5 || (v.minor == 4 && v.patch >= 1)));
  if (f == 0x29 || p == 0x29) channel_bit(r, 0, v.major >= 1 && v.minor >= 5);  // 9
  if (is_any(f, {0x27, 0x28}) || is_any(p, {0x27, 0x28})) channel_bit(r, 0, true);  // 10
  if (f == 0x2D || p == 0x2D) {  // 11
    channel_bit(r, 0, false);
    channel_bit(r, 1, false);
  }
  if (p == 0x2E || f == 0x35 || p == 0x35 || p == 0x3C) channel_bit(r, 0, false);  // 12
  if (is_any(f, {0x30, 0x32}) || is_any(p, {0x30, 0x32})) r.aux_port.line_flags |= CHANNEL_BIT_18;  // 13
}

}  // namespace

void apply_product_rules(EnvRecord& r) {
  const Version v = {r.fw_major, static_cast<unsigned>(r.fw_minor_patch >> 8), r.fw_minor_patch & 0xFFu};
  option_rules(r, r.family_id, r.product_id, v);
  channel_rules(r, r.family_id, r.product_id, v);
}

void apply_product_rules(ExchangeContext& ctx) { apply_product_rules(ctx.current.env); }

}  // namespace kavesh::detail
