#include "kavesh/env_reader.h"

#include "kavesh/env_item.h"
#include "kavesh/product_models.h"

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

void apply_item(Walk& walk, ItemType type, std::uint8_t index, Bytes value) {
  EnvRecord& r = walk.target.record;
  switch (type) {
    case ItemType::identity: fill_from(MutableBytes(r.mac.data(), r.mac.size() + r.ident_tail.size()), value); break;
    case ItemType::product: read_family_and_product(r, index, value); break;
    case ItemType::ip_word: read_ip_word(r, index, value); break;
    case ItemType::address_block: read_address_block(r, index, value); break;
    case ItemType::options: store(r.options, value); break;
    case ItemType::password:
      if (index == 0) store(r.password_1, value);
      else if (index == 1) store(r.password_2, value);
      break;
    case ItemType::text: read_text(r, index, value); break;
    case ItemType::text_block: read_text_block(r, index, value); break;
    case ItemType::wireless: read_wireless(walk, index, value); break;
    case ItemType::model_text: store(r.model_text, value); break;
    case ItemType::port_line: case ItemType::port_line_wide: read_port_run(r, index, value, [](PortSettings& p) { return port_line_bytes(p); }); break;
    case ItemType::port_link: case ItemType::port_link_wide: read_port_run(r, index, value, [](PortSettings& p) { return port_link_bytes(p); }); break;
    case ItemType::port_extra: case ItemType::port_extra_wide: read_port_run(r, index, value, [](PortSettings& p) { return port_extra_bytes(p); }); break;
    case ItemType::block_33: store(r.block_33, value); break;
    case ItemType::block_34: store(r.block_34, value); break;
    case ItemType::port_text: read_port_text(r, index, value); break;
    case ItemType::output_macro:
      if (index < MAX_IO_POINTS) store(r.output_macros[index], value);
      break;
    case ItemType::io_settings:
      store(r.io_settings, value);
      r.has_io = 1;
      break;
    case ItemType::ip_trap: store(r.ip_trap_env, value); break;
    case ItemType::web_settings: store(r.web_settings, value); break;
    case ItemType::aux: read_aux(r, index, value); break;
    case ItemType::block_43: store(r.block_43, value); break;
    case ItemType::block_46: read_block_46(r, index, value); break;
    case ItemType::data_blob: store(walk.target.blob, value); break;
    case ItemType::table_49: append_row(walk.target.table49, walk.target.table49_count, value); break;
    case ItemType::table_51: append_row(walk.target.table51, walk.target.table51_count, value); break;
    case ItemType::io_web_port: store(r.io_web_port, value); break;
    default: break;  // the end markers, guid, 11, 53 and unknown types carry nothing for the record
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
  if (code_is(f, Family::xkb_io) || code_is(p, Product::xkb_p72, Product::xkb_r72)) set_io(8, 8);
  else if (code_is(f, Product::xkb_p96) || code_is(p, Product::xkb_p96)) set_io(4, 4);
  else if (code_is(f, Product::xkb_p39) || code_is(p, Product::xkb_p39)) set_io(2, 1);
  else if (code_is(f, Family::xkc_wireless) || is_wireless_product(p)) r.has_wlan = 1;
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
    apply_item(walk, static_cast<ItemType>((*item)[0]), (*item)[1], item->subspan(ITEM_HEADER_SIZE, item->size() - ITEM_OVERHEAD));
    offset += item->size();
  }
  return 1;
}

}  // namespace kavesh
