// The checks a record must pass before it is written.
#include <gtest/gtest.h>

#include <cstring>

#include "operations/record_checks.h"
#include "kavesh/error_codes.h"

using namespace kavesh::detail;

namespace kavesh {
namespace {

EnvRecord with_address(Ipv4 ip, Ipv4 mask) {
  EnvRecord r{};
  r.local_ip = ip;
  r.subnet_mask = mask;
  return r;
}

TEST(CheckLocalAddress, Table) {
  struct Case {
    Ipv4 ip, mask;
    bool accepted;
  };
  const Case cases[] = {
      {{192, 168, 0, 0}, {255, 255, 0, 0}, false},   {{192, 168, 0, 255}, {255, 255, 0, 0}, false},
      {{10, 0, 0, 255}, {255, 255, 255, 0}, false},  {{10, 0, 0, 255}, {255, 0, 0, 0}, true},
      {{127, 0, 0, 1}, {255, 0, 0, 0}, false},       {{0, 0, 0, 0}, {255, 0, 0, 0}, false},
      {{224, 0, 0, 1}, {255, 0, 0, 0}, false},       {{240, 1, 2, 3}, {255, 0, 0, 0}, false},
      {{10, 1, 0, 1}, {255, 0, 0, 0}, true},         {{172, 16, 5, 4}, {255, 255, 255, 0}, true},
      {{172, 16, 5, 0}, {255, 255, 255, 0}, false},  {{10, 0, 0, 0}, {255, 255, 255, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ip[0]) + "." + std::to_string(c.ip[3]));
    EXPECT_EQ(check_local_address(with_address(c.ip, c.mask)), c.accepted);
  }
}

// Fills port slots from 0 in list order and marks them valid; the slots not listed stay zeroed and
// so not valid.
EnvRecord with_ports(std::initializer_list<std::pair<std::uint16_t, std::uint8_t>> ports) {
  EnvRecord r = with_address({10, 1, 0, 1}, {255, 0, 0, 0});
  int i = 0;
  for (const auto& [local_port, mode] : ports) {
    r.ports[i].valid = 1;
    r.ports[i].local_port = local_port;
    r.ports[i].link_mode = mode;
    ++i;
  }
  return r;
}

TEST(CheckLocalPorts, Table) {
  // The two 1470s sit in slots 0 and 2 with 1471 between them, so comparing each slot with the
  // next would miss the clash.
  EXPECT_EQ(check_local_ports(with_ports({{1470, 0}, {1471, 0}, {1470, 0}})), -2) << "not neighbours";
  EXPECT_EQ(check_local_ports(with_ports({{1470, 2}, {1470, 0}, {1470, 4}})), 0) << "modes 2 and 4 take no part";
  EnvRecord telnet = with_ports({{23, 0}});
  EXPECT_EQ(check_local_ports(telnet), 0);
  telnet.options |= OPTION_REFUSE_PORT_23;
  EXPECT_EQ(check_local_ports(telnet), -3);

  // Family 16 with a port equal to its Modbus port gives -4, until bit 3 of io_flags lifts the
  // clash.
  EnvRecord io = with_ports({{502, 0}});
  io.family_id = 16;
  io.io_settings.modbus_port = 502;
  EXPECT_EQ(check_local_ports(io), -4);
  io.io_settings.io_flags |= 1u << 3;
  EXPECT_EQ(check_local_ports(io), 0);
  EnvRecord web = with_ports({{80, 0}});
  // The family stays 0 here, so the product number alone makes this an I/O device.
  web.product_id = 52;
  web.io_settings.modbus_port = 502;
  web.web_settings.web_port = 80;
  EXPECT_EQ(check_local_ports(web), 0);
  // Port 80 equals the web port from the start, but the clash counts only once this option is set.
  web.options |= OPTION_IO_WEB_PORT;
  EXPECT_EQ(check_local_ports(web), -5);
  // The copy keeps the option and both port numbers, so the product number is the one difference
  // behind the other verdict.
  EnvRecord plain_web = web;
  plain_web.product_id = 41;
  EXPECT_EQ(check_local_ports(plain_web), 0) << "only I/O devices";

  EXPECT_EQ(check_local_ports(with_ports({{50005, 3}})), -6);
  EXPECT_EQ(check_local_ports(with_ports({{50006, 3}})), -7);
  EXPECT_EQ(check_local_ports(with_ports({{50005, 1}})), 0);
}

// The rest of the field stays zero. The copy has no bound of its own, so the text must be no
// longer than 32 characters.
Field<32> macro(std::string_view text) {
  Field<32> field{};
  std::copy(text.begin(), text.end(), field.begin());
  return field;
}

TEST(CheckMacro, Table) {
  // Inputs run from I0 to I7 in either letter case, and blanks are ignored. Nesting is one-sided:
  // a bracket may open inside another at its start, as in ((I0+I1)*I2), but not after an operator,
  // as in (I0*(I1+I2)).
  const std::pair<const char*, bool> cases[] = {
      {"I0+I1", true},          {"(I0+I1)*/I2", true}, {"/I3", true},          {"I8", false},
      {"I0+", false},           {"(I0", false},        {"((I0+I1)*I2)", true}, {"(I0*(I1+I2))", false},
      {"I 0", true},            {"", true},            {"i7*i0", true},        {"0", false},
      {"I", false},             {"I0-I1", false},      {"I0//I1", false},      {"I0+/I1", true},
      {"(/I1)", true},          {"I0)(", false},       {"+I0", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(check_macro(macro(text)), ok) << text;
  Field<32> after_zero = macro("I0");
  // Bytes 2 to 4 are zero, so a check that stopped at the first zero would see a valid "I0" and
  // miss the dangling operator.
  after_zero[5] = '+';  // bytes after a zero byte still count
  EXPECT_FALSE(check_macro(after_zero));
}

TEST(CheckIoAddresses, WindowsByModel) {
  struct Case {
    std::uint16_t family, product, input, output;
    bool accepted;
  };
  // Refused rows lie one step from accepted ones. Family 16 with input 0 takes output 8 but not 7,
  // and product 33 with output 12 takes input 20 but not 19, both a distance of eight. Family 34
  // needs four and family 52 two, while product 41 takes equal addresses.
  const Case cases[] = {{16, 0, 0, 8, true},  {16, 0, 0, 7, false}, {0, 33, 20, 12, true}, {0, 33, 19, 12, false},
                        {34, 0, 0, 4, true},  {34, 0, 0, 3, false}, {52, 0, 0, 2, true},   {52, 0, 0, 1, false},
                        {41, 41, 5, 5, true}, {0, 32, 65535, 0, true}};
  for (const Case& c : cases) {
    EnvRecord r{};
    r.family_id = c.family;
    r.product_id = c.product;
    r.io_settings.input_address = c.input;
    r.io_settings.output_address = c.output;
    EXPECT_EQ(check_io_addresses(r), c.accepted) << c.family << "/" << c.product << " " << c.input << " " << c.output;
  }
}

TEST(CheckRecord, OrderAndCodes) {
  // Two faults at once, a loopback address and a repeated port: the address is reported first, and
  // the port shows once the address check is off.
  EnvRecord r = with_ports({{1470, 0}, {1470, 0}});
  r.local_ip = {127, 0, 0, 1};
  EXPECT_EQ(check_record(r), ERR_LOCAL_IP);
  r.options |= 1u << 4;  // the address check is skipped
  EXPECT_EQ(check_record(r), ERR_LOCAL_PORT_DUPLICATE);
  r.ports[1].local_port = 1471;
  r.family_id = 16;
  // Bit 8 + 3 switches on output macro 3, the one set to I9 below. Clearing the flags later lets
  // the record pass with that macro still in place.
  r.io_settings.io_flags = 1u << (8 + 3);
  r.output_macros[3] = macro("I9");
  r.io_settings.output_address = 8;
  EXPECT_EQ(check_record(r), ERR_MACRO_SYNTAX);
  r.io_settings.io_flags = 0;
  r.io_settings.output_address = 7;
  EXPECT_EQ(check_record(r), ERR_IO_ADDRESS);
  r.io_settings.output_address = 8;
  EXPECT_EQ(check_record(r), 0);
}

}  // namespace
}  // namespace kavesh
