#include "envdata/env_reader.h"

#include "envdata/env_item.h"
#include "envdata/product_models.h"

namespace kavesh {
namespace {

// The passphrase form of the block so far: 32 for items 9/4 and 9/5, 64 for
// items 9/8 and 9/9. Decides which key item is stored.
enum class PassphraseForm { short_form, long_form };

struct Walk {
  EnvReaderTarget& target;
  PassphraseForm form = PassphraseForm::short_form;
};

// Every store takes the field's width from the item's value and padding: a
// short value is completed with zeros, a long one cut to the field.
template <class T>
void store(T& field, Bytes value) {
  fill_from(bytes_of(field), value);
}

void read_ip_word(EnvRecord& r, std::uint8_t index, Bytes value) {
  Ipv4* fields[] = {&r.local_ip, &r.subnet_mask, &r.ip_word_2, &r.ip_word_3};
  if (index < 4) store(*fields[index], value);
}

void read_address_block(EnvRecord& r, std::uint8_t index, Bytes value) {
  if (index == 0) store(r.addr_block_0, value);
  else if (index == 2) store(r.addr_block_2, value);
  else if (index == 3) store(r.addr_block_3, value);
  else if (index >= 16 && index < 16 + MAX_PORTS) store(r.port_addr_blocks[index - 16], value);
  // Other indexes name no field: skipped.
}

void read_text(EnvRecord& r, std::uint8_t index, Bytes value) {
  if (index == 0) store(r.comment, value);
  else if (index <= 8) store(r.input_names[index - 1], value);
  else if (index <= 16) store(r.output_names[index - 9], value);
  else if (index <= 48) store(r.ports[index - 17].port_name, value);
}

void read_text_block(EnvRecord& r, std::uint8_t index, Bytes value) {
  if (index == 0) store(r.text_block_0, value);
  else if (index == 1) store(r.text_block_1, value);
  else if (index == 3) store(r.text_block_3, value);
}

void read_wireless(Walk& walk, std::uint8_t index, Bytes value) {
  EnvRecord& r = walk.target.record;
  r.has_wlan = 1;
  const bool passphrase_given = !value.empty() && value[0] != 0;
  switch (index) {
    case 0: store(r.wlan_flags, value); break;
    case 1: store(r.ssid, value); break;
    case 2: store(r.wlan_block_2, value); break;
    case 3: store(r.wlan_block_3, value); break;
    case 4:
      if (passphrase_given) {
        r.passphrase.fill(0);
        fill_from(MutableBytes(r.passphrase).first(32), value);
        walk.form = PassphraseForm::short_form;
      }
      break;
    case 8:
      if (passphrase_given) {
        store(r.passphrase, value);
        walk.form = PassphraseForm::long_form;
      }
      break;
    case 5:
      if (walk.form == PassphraseForm::short_form) store(r.psk, value);
      break;
    case 9:
      if (walk.form == PassphraseForm::long_form) store(r.psk, value);
      break;
    case 6: store(r.wlan_table, value); break;
    case 7: store(r.wlan_byte, value); break;
    default: break;
  }
}

void read_mode_text(EnvRecord& r, std::uint8_t index, Bytes value) {
  const unsigned m = mode_field(r.options);
  if ((index == 128 && m <= 1) || (index == 129 && (m == 2 || m == 3))) store(r.mode_text, value);
}

// 64-byte texts: per-port texts, the mode text and, on single-port models,
// the I/O and auxiliary texts.
void read_port_text(EnvRecord& r, std::uint8_t index, Bytes value) {
  if (index == 128 || index == 129) return read_mode_text(r, index, value);
  if (is_multi_port_product(r.product_id)) {
    if (index < MAX_PORTS) store(r.ports[index].port_text, value);
    return;
  }
  if (index == 2) store(r.has_io == 1 ? r.io_text : r.ports[2].port_text, value);
  else if (index <= 3) store(r.ports[index].port_text, value);
  else if (index == 64) store(r.aux_text_0, value);
  else if (index == 65) store(r.aux_text_1, value);
}

void read_aux(EnvRecord& r, std::uint8_t index, Bytes value) {
  switch (index) {
    case 0: store(r.aux_port, value); break;
    case 1: store(r.aux_byte, value); break;
    case 2: store(r.aux_block_2, value); break;
    case 3: store(r.aux_block_3, value); break;
    case 4: store(r.aux_word, value); break;
    default: break;
  }
}

void read_block_46(EnvRecord& r, std::uint8_t index, Bytes value) {
  if (index == 0) store(r.block_46_0, value);
  else if (index == 1) store(r.block_46_1, value);
  else if (index == 2) store(r.block_46_2, value);
}

void read_port_run(EnvRecord& r, std::uint8_t index, Bytes value, MutableBytes (*run)(PortSettings&)) {
  if (index >= MAX_PORTS) return;
  PortSettings& port = r.ports[index];
  fill_from(run(port), value);
  port.valid = 1;
}

template <class Row, std::size_t N>
void append_row(std::array<Row, N>& table, std::int32_t& count, Bytes value) {
  if (count < 0 || count >= static_cast<std::int32_t>(N)) return;
  fill_from(table[static_cast<std::size_t>(count)], value);
  ++count;
}

void read_family_and_product(EnvRecord& r, std::uint8_t index, Bytes value) {
  if (index == 0) store(r.family_id, value);
  else if (index == 1) store(r.product_id, value);
  apply_class_rule(r);
}

void apply_item(Walk& walk, std::uint8_t type, std::uint8_t index, Bytes value) {
  EnvRecord& r = walk.target.record;
  switch (type) {
    case 1: fill_from(MutableBytes(r.mac.data(), r.mac.size() + r.ident_tail.size()), value); break;
    case 2: read_family_and_product(r, index, value); break;
    case 3: read_ip_word(r, index, value); break;
    case 4: read_address_block(r, index, value); break;
    case 5: store(r.options, value); break;
    case 6:
      if (index == 0) store(r.password_1, value);
      else if (index == 1) store(r.password_2, value);
      break;
    case 7: read_text(r, index, value); break;
    case 8: read_text_block(r, index, value); break;
    case 9: read_wireless(walk, index, value); break;
    case 12: store(r.model_text, value); break;
    case 16: case 20: read_port_run(r, index, value, [](PortSettings& p) { return port_line_bytes(p); }); break;
    case 32: case 44: read_port_run(r, index, value, [](PortSettings& p) { return port_link_bytes(p); }); break;
    case 42: case 45: read_port_run(r, index, value, [](PortSettings& p) { return port_extra_bytes(p); }); break;
    case 33: store(r.block_33, value); break;
    case 34: store(r.block_34, value); break;
    case 35: read_port_text(r, index, value); break;
    case 36:
      if (index < MAX_IO_POINTS) store(r.output_macros[index], value);
      break;
    case 37:
      store(r.io_settings, value);
      r.has_io = 1;
      break;
    case 39: store(r.ip_trap_env, value); break;
    case 40: store(r.web_settings, value); break;
    case 41: read_aux(r, index, value); break;
    case 43: store(r.block_43, value); break;
    case 46: read_block_46(r, index, value); break;
    case 48: store(walk.target.blob, value); break;
    case 49: append_row(walk.target.table49, walk.target.table49_count, value); break;
    case 51: append_row(walk.target.table51, walk.target.table51_count, value); break;
    case 64: store(r.io_web_port, value); break;
    default: break;  // 0, 10, 11, 53, 255 and unknown types carry nothing for the record
  }
}

}  // namespace

void apply_class_rule(EnvRecord& r) {
  const unsigned f = r.family_id;
  const unsigned p = r.product_id;
  auto set_io = [&](std::uint8_t inputs, std::uint8_t outputs) {
    r.di_count = inputs;
    r.do_count = outputs;
    r.has_io = 1;
  };
  if (f == 16 || p == 32 || p == 33) set_io(8, 8);
  else if (f == 34 || p == 34) set_io(4, 4);
  else if (f == 52 || p == 52) set_io(2, 1);
  else if (f == 21 || p == 39 || p == 40 || p == 45 || p == 46 || p == 53 || p == 60) r.has_wlan = 1;
  else {
    r.has_io = 0;
    r.has_wlan = 0;
  }
}

int parse_env_block(Bytes block, EnvReaderTarget target) {
  target.table49_count = 0;
  target.table51_count = 0;
  target.record.model_text.fill(0);
  Walk walk{target};
  std::size_t offset = 0;
  while (offset < block.size()) {
    // An item shorter than its header and check cannot be walked past.
    const auto item = item_at(block, offset);
    if (!item || !item_check_ok(*item, item->size() - ITEM_CHECK_SIZE)) return 0;
    apply_item(walk, (*item)[0], (*item)[1], item->subspan(ITEM_HEADER_SIZE, item->size() - ITEM_OVERHEAD));
    offset += item->size();
  }
  return 1;
}

}  // namespace kavesh
