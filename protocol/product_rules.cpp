// The firmware-dependent bits of a device's record: which options and which
// channel bit 18 its firmware version supports, by family and product.
#include "protocol/intake.h"

#include "kavesh/product_models.h"

namespace kavesh::detail {
namespace {

using P = Product;

constexpr std::uint32_t BIT_25 = 0x02000000u;
constexpr std::uint32_t BITS_25_19_18 = 0x020C0000u;
constexpr std::uint32_t CHANNEL_BIT_18 = 0x40000u;

struct Version {
  unsigned major, minor, patch;
};

// The two masks may differ: the version rules for options set bit 25 alone but clear bits 25, 19
// and 18 together, so a supporting version leaves 19 and 18 as the record had them.
void set_or_clear(std::uint32_t& word, std::uint32_t set_bits, std::uint32_t clear_bits, bool set) {
  if (set) word |= set_bits;
  else word &= ~clear_bits;
}

// The rules run in order on the same options word, so where two match one device the later one
// decides the bits they share.
void option_rules(EnvRecord& r, unsigned f, unsigned p, const Version& v) {
  // A port already set in the record is kept; 80 fills in for 0.
  if (code_is(f, Family::xkb_io) || code_is(p, P::xkb_p72, P::xkb_r72, P::xkb_p96, P::xkb_p39))  // 1
    if (r.io_web_port == 0) r.io_web_port = 80;
  if (code_is(f, Family::xka_p38_p47, Family::xka_r59) || code_is(p, P::xka_r59, P::xka_p38, P::xka_p47))  // 2
    set_or_clear(r.options, BIT_25, BITS_25_19_18, v.major >= 1 && v.minor >= 2);
  if (code_is(f, Family::xka_r46) || code_is(p, P::xka_r46))  // 3
    set_or_clear(r.options, BIT_25, BITS_25_19_18, v.major >= 1 && v.minor >= 3);
  if (code_is(f, P::xka_p63) || code_is(p, P::xka_p63))  // 4
    set_or_clear(r.options, BIT_25, BITS_25_19_18, v.major >= 1 && v.minor >= 5);
  if (code_is(f, P::xkc_r27) || code_is(p, P::xkc_r27, P::xkc_r94, P::xkc_p94, P::xkc_r26)) r.options &= ~BIT_25;  // 5
  if (code_is(f, P::xkd_px6) || code_is(p, P::xkd_px6)) set_or_clear(r.options, BIT_25, BIT_25, v.major >= 3);  // 6
}

void channel_bit(EnvRecord& r, int channel, bool set) {
  set_or_clear(r.ports[channel].line_flags, CHANNEL_BIT_18, CHANNEL_BIT_18, set);
}

// Rules 7 to 12 overwrite the bit both ways, whatever the record held, and the last match wins.
void channel_rules(EnvRecord& r, unsigned f, unsigned p, const Version& v) {
  if (code_is(f, Family::xkb_io, Family::xka_p38_p47, Family::xka_r59) ||
      code_is(p, P::xkb_p72, P::xkb_r72, P::xkb_p96, P::xka_r59, P::xka_p38, P::xka_p47)) {  // 7
    // Version 1.2.4 passes and 1.2.3 does not; from minor 3 on the patch no longer counts.
    const bool supported = v.major >= 1 && (v.minor >= 3 || (v.minor == 2 && v.patch >= 4));
    // A channel whose `valid` is not 1 keeps its flag here, whereas the rules below write theirs
    // without looking at `valid`.
    for (int channel : {0, 1})
      if (r.ports[channel].valid == 1) channel_bit(r, channel, supported);
  }
  if (code_is(f, Family::xka_r46) || code_is(p, P::xka_r46))  // 8
    channel_bit(r, 0, v.major >= 1 && (v.minor >= 5 || (v.minor == 4 && v.patch >= 1)));
  if (code_is(f, P::xka_p63) || code_is(p, P::xka_p63)) channel_bit(r, 0, v.major >= 1 && v.minor >= 5);  // 9
  if (code_is(f, P::xkc_p15, P::xkc_r15) || code_is(p, P::xkc_p15, P::xkc_r15)) channel_bit(r, 0, true);  // 10
  if (code_is(f, P::xkc_r27) || code_is(p, P::xkc_r27)) {  // 11
    channel_bit(r, 0, false);
    channel_bit(r, 1, false);
  }
  if (code_is(p, P::xkc_r94, P::xkc_p94, P::xkc_r26) || code_is(f, P::xkc_p94)) channel_bit(r, 0, false);  // 12
  // This rule can set the bit but has no branch that clears it.
  if (is_aux_port_model(f, p)) r.aux_port.line_flags |= CHANNEL_BIT_18;  // 13
}

}  // namespace

void apply_product_rules(EnvRecord& r) {
  // The minor number is in the high byte and the patch in the low one: 0x0204 with major 1 is
  // version 1.2.4, which passes rule 7. Running the rules again on the same record changes nothing
  // more.
  const Version v = {r.fw_major, static_cast<unsigned>(r.fw_minor_patch >> 8), r.fw_minor_patch & 0xFFu};
  option_rules(r, r.family_id, r.product_id, v);
  channel_rules(r, r.family_id, r.product_id, v);
}

void apply_product_rules(ExchangeContext& ctx) { apply_product_rules(ctx.current.env); }

}  // namespace kavesh::detail
