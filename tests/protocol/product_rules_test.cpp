// The firmware rules, one row per case: what each product and version gets.
#include <gtest/gtest.h>

#include "protocol/intake.h"

using namespace kavesh::detail;

namespace kavesh {
namespace {

// One product and version with the record expected after the rules. Family and product are
// separate inputs because some rules look at only one of them: product 0x35 loses option bit 25,
// family 0x35 keeps it.
struct RuleCase {
  const char* name;
  std::uint16_t family, product;
  unsigned major, minor, patch;
  // Expected after the rules, starting from all option and channel bits set,
  // channels 0 and 1 valid unless said, io_web_port 0.
  std::uint32_t options;
  std::uint32_t channel_0, channel_1;
  std::uint32_t aux;
  std::uint16_t io_web_port;
  // Comes last with a default, so that only the row with an invalid channel has to give it.
  bool channel_1_valid = true;
};

constexpr std::uint32_t ALL = 0xFFFFFFFFu;
// The masks are named after the bits they clear: 0x40000 is bit 18, 0x02000000 is bit 25, and
// 0x020C0000 is bits 25, 19 and 18 together.
constexpr std::uint32_t NO_18 = ALL & ~0x40000u;
constexpr std::uint32_t NO_25 = ALL & ~0x02000000u;
constexpr std::uint32_t NO_25_19_18 = ALL & ~0x020C0000u;

TEST(ProductRules, Table) {
  // The numbers that open a name are the rules the row exercises. Rows sit close to the version
  // limits, and options and channels can have different ones: 0x26 at 1.4.0 already keeps its
  // options but still loses channel bit 18, which family 0x14 keeps at 1.4.1.
  const RuleCase cases[] = {
      {"plain product", 0x41, 0x41, 1, 0, 0, ALL, ALL, ALL, ALL, 0},
      {"1: I/O family gets web port 80", 0x10, 0, 0, 0, 0, ALL, NO_18, NO_18, ALL, 80},
      {"1: product 0x34", 0, 0x34, 1, 5, 0, ALL, ALL, ALL, ALL, 80},
      {"2: family 0x11 at 1.2", 0x11, 0, 1, 2, 0, ALL, NO_18, NO_18, ALL, 0},
      {"2: family 0x11 at 1.1", 0x11, 0, 1, 1, 9, NO_25_19_18, NO_18, NO_18, ALL, 0},
      {"2 and 7: product 0x23 at 1.2.4", 0, 0x23, 1, 2, 4, ALL, ALL, ALL, ALL, 0},
      {"7: product 0x24 at 1.2.3", 0, 0x24, 1, 2, 3, ALL, NO_18, NO_18, ALL, 0},
      {"7: invalid channel 1 untouched", 0x12, 0, 1, 1, 0, NO_25_19_18, NO_18, ALL, ALL, 0, false},
      {"3 and 8: family 0x14 at 1.4.1", 0x14, 0, 1, 4, 1, ALL, ALL, ALL, ALL, 0},
      {"3 and 8: product 0x26 at 1.2.9", 0, 0x26, 1, 2, 9, NO_25_19_18, NO_18, ALL, ALL, 0},
      {"8: product 0x26 at 1.4.0", 0, 0x26, 1, 4, 0, ALL, NO_18, ALL, ALL, 0},
      {"4 and 9: product 0x29 at 1.5", 0, 0x29, 1, 5, 0, ALL, ALL, ALL, ALL, 0},
      {"4 and 9: family 0x29 at 1.4", 0x29, 0, 1, 4, 0, NO_25_19_18, NO_18, ALL, ALL, 0},
      {"5 and 11: product 0x2D", 0, 0x2D, 9, 9, 9, NO_25, NO_18, NO_18, ALL, 0},
      {"5 and 12: product 0x35", 0, 0x35, 9, 9, 9, NO_25, NO_18, ALL, ALL, 0},
      {"12: family 0x35", 0x35, 0, 9, 9, 9, ALL, NO_18, ALL, ALL, 0},
      {"5 and 12: product 0x3C", 0, 0x3C, 1, 0, 0, NO_25, NO_18, ALL, ALL, 0},
      {"12: product 0x2E", 0, 0x2E, 1, 0, 0, NO_25, NO_18, ALL, ALL, 0},
      {"6 and 13: product 0x30 at 3.0", 0, 0x30, 3, 0, 0, ALL, ALL, ALL, ALL, 0},
      {"6 and 13: family 0x30 at 2.9", 0x30, 0, 2, 9, 0, NO_25, ALL, ALL, ALL, 0},
      {"10: product 0x27 sets channel 0", 0, 0x27, 0, 0, 0, ALL, ALL, ALL, ALL, 0},
      {"13: product 0x32", 0, 0x32, 0, 0, 0, ALL, ALL, ALL, ALL, 0},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    EnvRecord r{};
    r.family_id = c.family;
    r.product_id = c.product;
    r.fw_major = static_cast<std::uint16_t>(c.major);
    // Minor and patch share one word with the minor in the high byte, so 1.2.4 gives 0x0204.
    // Packed this way, 1.1.9 (0x0109) still sorts below 1.2.0 (0x0200).
    r.fw_minor_patch = static_cast<std::uint16_t>(c.minor * 256 + c.patch);
    // Starting from all ones shows each bit a rule clears, but not one it sets; the test from an
    // empty record covers those.
    r.options = ALL;
    r.ports[0].line_flags = r.ports[1].line_flags = ALL;
    r.ports[0].valid = 1;
    r.ports[1].valid = c.channel_1_valid ? 1 : 0;
    // Starts with bit 18 clear, unlike the channels, because the rule for this port sets the bit.
    r.aux_port.line_flags = ALL & ~0x40000u;
    apply_product_rules(r);
    EXPECT_EQ(r.options, c.options);
    EXPECT_EQ(r.ports[0].line_flags, c.channel_0);
    EXPECT_EQ(r.ports[1].line_flags, c.channel_1);
    // Family or product alone is enough here, and the version plays no part: family 0x30 at 2.9
    // loses option bit 25 and still gets the aux bit.
    const bool aux_rule = c.family == 0x30 || c.product == 0x30 || c.family == 0x32 || c.product == 0x32;
    EXPECT_EQ(r.aux_port.line_flags, aux_rule ? ALL : (ALL & ~0x40000u));
    EXPECT_EQ(r.io_web_port, c.io_web_port);
  }
}

}  // namespace
}  // namespace kavesh

namespace kavesh {
namespace {

TEST(ProductRules, SupportedVersionsSetTheBitsFromNothing) {
  struct Case {
    std::uint16_t product;
    unsigned major, minor, patch;
    std::uint32_t options, channel_0;
  };
  for (const Case c : {Case{0x23, 1, 2, 4, 0x02000000u, 0x40000u}, Case{0x30, 3, 0, 0, 0x02000000u, 0},
                       Case{0x27, 0, 0, 0, 0, 0x40000u}, Case{0x29, 1, 5, 0, 0x02000000u, 0x40000u}}) {
    SCOPED_TRACE(c.product);
    EnvRecord r{};
    r.product_id = c.product;
    r.fw_major = static_cast<std::uint16_t>(c.major);
    r.fw_minor_patch = static_cast<std::uint16_t>(c.minor * 256 + c.patch);
    // The channel rules pass over an invalid channel, so without this channel 0 would stay 0 in
    // every case.
    r.ports[0].valid = 1;
    apply_product_rules(r);
    EXPECT_EQ(r.options, c.options);
    EXPECT_EQ(r.ports[0].line_flags, c.channel_0);
  }
}

}  // namespace
}  // namespace kavesh
