#include "kavesh/env_writer.h"

#include <algorithm>
#include <initializer_list>

#include "kavesh/env_item.h"
#include "envdata/pbkdf2.h"
#include "kavesh/product_models.h"

namespace kavesh {
namespace {

constexpr std::uint32_t PSK_ITERATIONS = 4096;
constexpr std::size_t PASSPHRASE_MAX = 63;

constexpr std::size_t sum_of_items(std::initializer_list<std::size_t> value_lengths, std::size_t times = 1) {
  std::size_t total = 0;
  for (const std::size_t n : value_lengths) total += encoded_item_size(n);
  return total * times;
}

// Every item the writer can emit, counted as if all could appear together.
constexpr std::size_t MAX_BLOCK =
    sum_of_items({2, 2, 16, 4, 4, 4, 4, 18, 16, 16}) +                       // identity, addresses
    sum_of_items({12, 1, 16, 20, 2, 64, 64}) +                               // auxiliary port
    sum_of_items({12, 20, 64, 6, 16, 32}, MAX_PORTS) +                       // ports
    sum_of_items({4, 64, 6, 8, 20, 48, 48, 64, 10, 10}) +                    // options .. passwords
    sum_of_items({2, 56, 64}) + sum_of_items({32, 16, 16}, MAX_IO_POINTS) +  // I/O group
    sum_of_items({12, 12, 64, 8, 10}) +                                      // trap, 46, web
    sum_of_items({4, 32, 20, 52, 64, 32, 32, 32, 16, 1, 48}) +               // wireless group
    sum_of_items({0});                                                       // end marker

class ItemWriter {
 public:
  explicit ItemWriter(MutableBytes out) : out_(out) {}

  void put(ItemType type, std::uint8_t index, Bytes value) {
    const std::size_t n = encode_item(out_.subspan(std::min(used_, out_.size())), type, index, value);
    if (n == 0) overflow_ = true;
    used_ += n;
  }
  template <class T>
  void put_field(ItemType type, std::uint8_t index, const T& field) {
    put(type, index, bytes_of(field));
  }
  std::size_t used() const { return used_; }
  bool overflow() const { return overflow_; }

 private:
  MutableBytes out_;
  std::size_t used_ = 0;
  bool overflow_ = false;
};

void prepare_record(EnvRecord& r) {
  if ((code_is(r.family_id, Family::xka_r59) || code_is(r.product_id, Product::xka_r59)) && r.ports[0].max_baud == r.ports[0].baud) r.ports[1].baud = 0;
  if (r.has_wlan != 1) return;
  const Bytes passphrase = Bytes(r.passphrase).first(PASSPHRASE_MAX);
  if (text_length(passphrase) != 0) derive_psk(passphrase, r.ssid, r.psk);
  const auto table = MutableBytes(r.wlan_table).first(14);
  if (std::all_of(table.begin(), table.end(), [](std::uint8_t b) { return b == 0; }))
    std::fill(table.begin(), table.end(), std::uint8_t{0x38});
}

void write_identity(ItemWriter& w, const EnvRecord& r, const WriterOptions& o) {
  w.put_field(ItemType::product, 1, r.product_id);
  if (o.compact) w.put_field(ItemType::model_text, 0, r.model_text);
  else w.put_field(ItemType::product, 0, r.family_id);
  w.put_field(ItemType::ip_word, 0, r.local_ip);
  w.put_field(ItemType::ip_word, 1, r.subnet_mask);
  w.put_field(ItemType::ip_word, 2, r.ip_word_2);
  w.put_field(ItemType::ip_word, 3, r.ip_word_3);
  if (o.address_blocks) {
    w.put_field(ItemType::address_block, 0, r.addr_block_0);
    w.put_field(ItemType::address_block, 2, r.addr_block_2);
    w.put_field(ItemType::address_block, 3, r.addr_block_3);
  }
}

void write_aux_port(ItemWriter& w, const EnvRecord& r) {
  w.put_field(ItemType::aux, 0, r.aux_port);
  w.put_field(ItemType::aux, 1, r.aux_byte);
  w.put_field(ItemType::aux, 2, r.aux_block_2);
  w.put_field(ItemType::aux, 3, r.aux_block_3);
  w.put_field(ItemType::aux, 4, r.aux_word);
  w.put_field(ItemType::port_text, 64, r.aux_text_0);
  w.put_field(ItemType::port_text, 65, r.aux_text_1);
}

void write_ports(ItemWriter& w, const EnvRecord& r, const WriterOptions& o) {
  const bool multi_port = is_multi_port_product(r.product_id);
  const ItemType line_item = multi_port ? ItemType::port_line_wide : ItemType::port_line;
  const ItemType link_item = multi_port ? ItemType::port_link_wide : ItemType::port_link;
  const ItemType extra_item = multi_port ? ItemType::port_extra_wide : ItemType::port_extra;
  for (int i = 0; i < MAX_PORTS; ++i) {
    const PortSettings& port = r.ports[i];
    if (port.valid != 1) continue;
    const auto index = static_cast<std::uint8_t>(i);
    w.put(line_item, index, port_line_bytes(port));
    w.put(link_item, index, port_link_bytes(port));
    w.put_field(ItemType::port_text, index, port.port_text);
    w.put(extra_item, index, port_extra_bytes(port));
    if (o.address_blocks) w.put_field(ItemType::address_block, static_cast<std::uint8_t>(16 + i), r.port_addr_blocks[i]);
    if (multi_port) w.put_field(ItemType::text, static_cast<std::uint8_t>(17 + i), port.port_name);
  }
}

void write_settings(ItemWriter& w, const EnvRecord& r, const WriterOptions& o) {
  w.put_field(ItemType::options, 0, r.options);
  if (!o.compact) {
    w.put_field(ItemType::text, 0, r.comment);
    w.put_field(ItemType::block_33, 0, r.block_33);
    w.put_field(ItemType::block_34, 0, r.block_34);
    if (o.address_blocks) w.put_field(ItemType::block_43, 0, r.block_43);
    w.put_field(ItemType::text_block, 0, r.text_block_0);
    w.put_field(ItemType::text_block, 1, r.text_block_1);
    const unsigned m = mode_field(r.options);
    if (m <= 1) w.put_field(ItemType::port_text, 128, r.mode_text);
    else if (m <= 3) w.put_field(ItemType::port_text, 129, r.mode_text);
  }
  w.put_field(ItemType::password, 0, r.password_1);
  w.put_field(ItemType::password, 1, r.password_2);
}

void write_io_group(ItemWriter& w, const EnvRecord& r) {
  const int outputs = std::min<int>(r.do_count, MAX_IO_POINTS);
  const int inputs = std::min<int>(r.di_count, MAX_IO_POINTS);
  w.put_field(ItemType::io_web_port, 0, r.io_web_port);
  for (int k = 0; k < outputs; ++k) w.put_field(ItemType::output_macro, static_cast<std::uint8_t>(k), r.output_macros[k]);
  w.put_field(ItemType::io_settings, 0, r.io_settings);
  w.put_field(ItemType::port_text, 2, r.io_text);
  for (int k = 0; k < inputs; ++k) w.put_field(ItemType::text, static_cast<std::uint8_t>(1 + k), r.input_names[k]);
  for (int k = 0; k < outputs; ++k) w.put_field(ItemType::text, static_cast<std::uint8_t>(9 + k), r.output_names[k]);
}

void write_services(ItemWriter& w, const EnvRecord& r, const WriterOptions& o) {
  if (o.compact) return;
  w.put_field(ItemType::ip_trap, 0, r.ip_trap_env);
  if (o.io_version) {
    w.put_field(ItemType::block_46, 0, r.block_46_0);
    w.put_field(ItemType::block_46, 1, r.block_46_1);
    w.put_field(ItemType::block_46, 2, r.block_46_2);
  }
  w.put_field(ItemType::web_settings, 0, r.web_settings);
}

// The first `room - 1` bytes of the passphrase and a zero byte.
template <std::size_t N>
Field<N> passphrase_value(const EnvRecord& r) {
  Field<N> value{};
  std::copy_n(r.passphrase.begin(), N - 1, value.begin());
  return value;
}

void write_wireless_group(ItemWriter& w, const EnvRecord& r, const WriterOptions& o) {
  w.put_field(ItemType::wireless, 0, r.wlan_flags);
  w.put_field(ItemType::wireless, 1, r.ssid);
  w.put_field(ItemType::wireless, 2, r.wlan_block_2);
  w.put_field(ItemType::wireless, 3, r.wlan_block_3);
  if (o.long_form) {
    w.put_field(ItemType::wireless, 8, passphrase_value<64>(r));
    w.put_field(ItemType::wireless, 9, r.psk);
  } else if (!o.compact) {
    w.put_field(ItemType::wireless, 4, passphrase_value<32>(r));
    w.put_field(ItemType::wireless, 5, r.psk);
  }
  if (!o.compact) {
    w.put_field(ItemType::wireless, 6, r.wlan_table);
    w.put_field(ItemType::wireless, 7, r.wlan_byte);
  }
  w.put_field(ItemType::text_block, 3, o.long_form ? r.text_block_3 : Field<48>{});
}

// A compact block always ends with item 255/255; another ends with 0/0 only
// when its length is a multiple of 256.
void write_end_marker(ItemWriter& w, const WriterOptions& o) {
  if (o.compact) w.put(ItemType::end_of_block, 255, {});
  else if (w.used() % 256 == 0) w.put(ItemType::end_marker, 0, {});
}

}  // namespace

std::size_t env_writer_max_block() { return MAX_BLOCK; }

void derive_psk(Bytes passphrase, Bytes ssid, Field<32>& psk_out) {
  const Bytes password = passphrase.first(text_length(passphrase.first(std::min(passphrase.size(), PASSPHRASE_MAX))));
  const Bytes salt = ssid.first(text_length(ssid.first(std::min<std::size_t>(ssid.size(), 32))));
  pbkdf2_hmac_sha1(password, salt, PSK_ITERATIONS, psk_out);
}

std::size_t encode_env_record(EnvRecord& record, const WriterOptions& options, MutableBytes out) {
  prepare_record(record);
  ItemWriter w(out);
  write_identity(w, record, options);
  if (is_aux_port_model(record.family_id, record.product_id)) write_aux_port(w, record);
  write_ports(w, record, options);
  write_settings(w, record, options);
  if (record.has_io == 1) write_io_group(w, record);
  write_services(w, record, options);
  if (record.has_wlan == 1) write_wireless_group(w, record, options);
  write_end_marker(w, options);
  return w.overflow() ? 0 : w.used();
}

}  // namespace kavesh
