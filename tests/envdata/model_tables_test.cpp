// The product model names and the factory defaults of each model.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "kavesh/bytes.h"

#include "kavesh/model_defaults.h"
#include "kavesh/product_models.h"

namespace kavesh {
namespace {

// Checks the model names and the factory defaults that apply_model_defaults() writes into a
// record. The name is fetched in two ways, as a returned text and through a caller's buffer with a
// result of 1 or -1. The defaults tests start from record_of_ones(), whose bytes are all 0xFF, and
// mostly go through defaults_of(). A field still at 0xFF was therefore left alone, and in a bit
// field a zero shows what was cleared while a one may be either set or kept.
TEST(ModelName, NamesFamiliesAndProducts) {
  EXPECT_EQ(model_name(32), "XKB-P72");
  EXPECT_EQ(model_name(16), "XKB-P72 / R72 / P96");
  EXPECT_EQ(model_name(96), "WMT");
  EXPECT_EQ(model_name(18), model_name(35));
  EXPECT_EQ(model_name(20), model_name(38));
  for (const int code : {0, 22, 31, 56, 64, 255, 65535}) {
    SCOPED_TRACE(code);
    char out[32] = {};
    // Filled with nonzero bytes so that the terminator after the text has to come from
    // model_name() and not from the buffer's initial zeros.
    std::fill(std::begin(out), std::end(out), 'z');
    EXPECT_EQ(model_name(static_cast<std::uint16_t>(code), out), -1);
    EXPECT_STREQ(out, "UNKNOWN");
  }
  char out[32] = {};
  EXPECT_EQ(model_name(16, out), 1);
  EXPECT_STREQ(out, "XKB-P72 / R72 / P96");
}

std::unique_ptr<EnvRecord> record_of_ones() {
  auto record = std::make_unique<EnvRecord>();
  std::memset(record.get(), 0xFF, sizeof(EnvRecord));
  return record;
}

std::unique_ptr<EnvRecord> defaults_of(int model, bool has_wlan = false) {
  auto record = record_of_ones();
  EXPECT_EQ(apply_model_defaults(model, has_wlan, *record), 1);
  return record;
}

TEST(ModelDefaults, UnknownModelLeavesTheRecordUntouched) {
  for (const int code : {0, 19, 51, 56, 64, 97}) {
    auto record = record_of_ones();
    const EnvRecord before = *record;
    EXPECT_EQ(apply_model_defaults(code, true, *record), 0) << code;
    EXPECT_EQ(std::memcmp(record.get(), &before, sizeof before), 0) << code;
  }
}

TEST(ModelDefaults, Models16And32AreTheSame) {
  // The comparison covers the whole record, so the two codes must leave the same identifiers
  // behind as well as the same settings.
  EXPECT_EQ(std::memcmp(defaults_of(16).get(), defaults_of(32).get(), sizeof(EnvRecord)), 0);
}

TEST(ModelDefaults, PortsByModel) {
  struct Case {
    int model;
    int ports;
    std::uint16_t first_local_port;
  };
  for (const Case c : {Case{58, 48, 14701}, Case{57, 16, 14701}, Case{54, 32, 14701}, Case{49, 4, 14700},
                       Case{41, 1, 1470}, Case{17, 2, 1470}, Case{48, 0, 0}, Case{96, 0, 0}}) {
    SCOPED_TRACE(c.model);
    const auto r = defaults_of(c.model);
    for (int i = 0; i < MAX_PORTS; ++i) {
      // Ports past the count must be cleared, since valid starts out as all ones.
      EXPECT_EQ(r->ports[i].valid, i < c.ports ? 1u : 0u) << i;
      if (i < c.ports) {
        // Ports count up from the first number: model 58 ends with port 47 at 14701 + 47 = 14748.
        EXPECT_EQ(r->ports[i].local_port, c.first_local_port + i);
        EXPECT_EQ(r->ports[i].baud, 19200u);
      }
    }
  }
  const auto r35 = defaults_of(35);
  EXPECT_EQ(r35->ports[0].max_baud, 1843200u);
  EXPECT_EQ(r35->ports[1].max_baud, 921600u);
}

TEST(ModelDefaults, PortFieldsAreMaskedAsTheModelSays) {
  const auto r47 = defaults_of(47);
  EXPECT_EQ(r47->ports[0].line_flags, 0xFE05C037u);  // line type 3, bit 2 set, bit 3 clear
  const auto r41 = defaults_of(41);
  // Differs from model 47 only in bits 1 and 2: the last hex digit 7 becomes 1.
  EXPECT_EQ(r41->ports[0].line_flags, 0xFE05C031u);
  EXPECT_EQ(r41->ports[0].link_bits, 0xF0);
  EXPECT_EQ(r41->ports[0].port_bits, 0x0FF8);
  EXPECT_EQ(r41->ports[0].peer_port, 0);
  EXPECT_EQ(r41->ports[0].port_text, Field<64>{});
  EXPECT_EQ(r41->ports[1].local_port, 0xFFFF) << "ports past the count keep all but valid";
}

TEST(ModelDefaults, OptionsAndIoGroup) {
  const auto io = defaults_of(32);
  EXPECT_EQ(io->options, 0xE212E002u);
  EXPECT_EQ(io->has_io, 1u);
  EXPECT_EQ(io->di_count, 8);
  EXPECT_EQ(io->io_settings.io_flags, 0xFFF00001u);
  EXPECT_EQ(io->io_settings.modbus_port, 502);
  EXPECT_EQ(io->io_settings.output_address, 8);
  EXPECT_EQ(io->io_settings.io_interval, 1000u);
  EXPECT_EQ(io->io_web_port, 80);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(io->output_names[7].data()), 3), "DO7");
  EXPECT_EQ(io->output_names[7][3], 0);
  // Four characters are compared so that the terminator after DI0 is checked too.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(io->input_names[0].data()), 4), std::string("DI0\0", 4));
  EXPECT_EQ(io->output_macros[0], Field<32>{});

  const auto small_io = defaults_of(52);
  EXPECT_EQ(small_io->di_count, 2);
  EXPECT_EQ(small_io->do_count, 1);
  EXPECT_EQ(small_io->output_names[1][0], 0xFF) << "outputs past the count are left alone";

  const auto plain = defaults_of(41);
  // Model 32 above has bit 20 set as well: 0xE212E002 against 0xE202E002.
  EXPECT_EQ(plain->options, 0xE202E002u);
  EXPECT_EQ(plain->io_settings.modbus_port, 0xFFFF) << "other models' groups keep their values";
  EXPECT_EQ(plain->web_settings.web_port, 80);
  EXPECT_EQ(plain->web_settings.rest, Field<8>{});
  EXPECT_EQ(plain->local_ip, (Ipv4{10, 1, 0, 1}));
  EXPECT_EQ(plain->subnet_mask, (Ipv4{255, 0, 0, 0}));
}

TEST(ModelDefaults, AuxiliaryPort) {
  const auto r = defaults_of(48);
  EXPECT_EQ(r->aux_port.line_flags, 0xFE05C031u);
  EXPECT_EQ(r->aux_port.baud, 19200u);
  EXPECT_EQ(r->aux_port.max_baud, 230400u);
  EXPECT_EQ(load_le16(&r->aux_block_3[12]), 60);
  EXPECT_EQ(load_le16(&r->aux_block_3[14]), 60);
  EXPECT_EQ(r->aux_block_3[0], 0);
}

TEST(ModelDefaults, WirelessGroup) {
  // Model 96 gets wireless defaults only when has_wlan is passed as true; otherwise the group
  // keeps its 0xFF bytes.
  const auto wmt_without = defaults_of(96, false);
  EXPECT_EQ(wmt_without->wlan_flags, 0xFFFFFFFFu);
  EXPECT_EQ(wmt_without->ssid[0], 0xFF);
  const auto wmt_with = defaults_of(96, true);
  EXPECT_EQ(wmt_with->wlan_flags, 0x06004011u);
  EXPECT_EQ(wmt_with->has_wlan, 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(wmt_with->ssid.data()), 7), std::string("varnel\0", 7));
  EXPECT_EQ(wmt_with->passphrase, Field<64>{});
  // Models 39 and 45 get the group although defaults_of() passes false here; their flags differ in
  // bits 25 and 26.
  EXPECT_EQ(defaults_of(39)->wlan_flags, 0x4011u);
  EXPECT_EQ(defaults_of(45)->wlan_flags, 0x06004011u);
}

TEST(ModelDefaults, IdentityOfTheDeviceIsKept) {
  const auto r = defaults_of(58, true);
  // The address, passwords, reply address and firmware version must come through unchanged, while
  // the family is written and the comment and model text are cleared.
  EXPECT_EQ(r->mac, (MacAddress{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(r->password_1[0], 0xFF);
  EXPECT_EQ(r->password_2[9], 0xFF);
  EXPECT_EQ(r->reply_address, (Ipv4{255, 255, 255, 255}));
  EXPECT_EQ(r->fw_major, 0xFFFF);
  EXPECT_EQ(r->family_id, 58);
  EXPECT_EQ(r->comment, Field<64>{});
  EXPECT_EQ(r->model_text, Field<16>{});
}

}  // namespace
}  // namespace kavesh
