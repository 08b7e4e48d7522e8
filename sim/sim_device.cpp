#include "sim/sim_device.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "envdata/crc16.h"
#include "kavesh/clock.h"
#include "kavesh/env_file.h"
#include "kavesh/env_item.h"
#include "kavesh/env_reader.h"
#include "kavesh/env_writer.h"
#include "kavesh/model_defaults.h"
#include "kavesh/product_models.h"
#include "envdata/rc4.h"
#include "protocol/frame.h"
#include "protocol/interfaces.h"

namespace kavesh::sim {
namespace {

std::uint16_t product_of(Bytes block) {
  auto scratch = std::make_unique<ScratchEnvTarget>();
  parse_env_block(block, scratch->target());
  return scratch->record.product_id;
}

std::optional<std::vector<std::uint8_t>> defaults_block(const DeviceConfig& c) {
  auto record = std::make_unique<EnvRecord>();
  if (apply_model_defaults(c.model, false, *record) == 0) return std::nullopt;
  if (c.family) record->family_id = *c.family;
  if (c.product) record->product_id = *c.product;
  std::copy_n(c.comment.begin(), std::min(c.comment.size(), record->comment.size()), record->comment.begin());
  std::copy_n(c.password.begin(), std::min<std::size_t>(c.password.size(), 8), record->password_1.begin());
  const bool compact = code_is(record->product_id, Product::wmt);
  std::vector<std::uint8_t> block(env_writer_max_block());
  block.resize(encode_env_record(*record, {.long_form = compact && record->has_wlan, .compact = compact}, block));
  return block;
}

Field<10> password_field(const std::string& password) {
  Field<10> field{};
  std::copy_n(password.begin(), std::min<std::size_t>(password.size(), 8), field.begin());
  return field;
}

Field<10> item_value_10(Bytes block, std::uint8_t type, std::uint8_t index) {
  Field<10> value{};
  for (std::size_t offset = 0; offset < block.size();) {
    const auto item = item_at(block, offset);
    if (!item) break;
    if ((*item)[0] == type && (*item)[1] == index)
      fill_from(value, item->subspan(ITEM_HEADER_SIZE, item->size() - ITEM_OVERHEAD));
    offset += item->size();
  }
  return value;
}

}  // namespace

std::optional<SimDevice> SimDevice::create(const DeviceConfig& config, std::string& error) {
  SimDevice device(config);
  if (config.environment_file.empty()) {
    auto block = defaults_block(config);
    if (!block) {
      error = "unknown model code " + std::to_string(config.model);
      return std::nullopt;
    }
    device.set_block(std::move(*block));
    return device;
  }
  auto file = std::make_unique<EnvFile>();
  if (read_env_file(config.environment_file, *file) != ENV_FILE_OK) {
    error = "cannot use " + config.environment_file + " (result " + std::to_string(file->result) + ")";
    return std::nullopt;
  }
  device.set_block(std::vector<std::uint8_t>(file->block().begin(), file->block().end()));
  return device;
}

void SimDevice::set_block(std::vector<std::uint8_t> block) {
  block_ = std::move(block);
  product_id_ = config_.product ? *config_.product : product_of(block_);
}

std::vector<std::uint16_t> SimDevice::ports() const {
  if (!config_.ports.empty()) return config_.ports;
  const std::uint16_t family = config_.family ? *config_.family : static_cast<std::uint16_t>(config_.model);
  return {is_multi_port_product(family) ? SECONDARY_PORT : PRIMARY_PORT};
}

std::string SimDevice::describe(Bytes datagram) {
  if (datagram.size() < FRAME_HEADER_SIZE) return "short datagram of " + std::to_string(datagram.size()) + " bytes";
  const FrameHeader h = decode_header(datagram);
  char line[160];
  std::snprintf(line, sizeof line, "command %u flags 0x%02x length %zu offset %u sequence %u", h.command, h.flags,
                datagram.size(), h.fragment_offset, h.sequence);
  return line;
}

// The whole payload of a request: at once, or when its last fragment is in.
std::optional<std::vector<std::uint8_t>> SimDevice::joined_payload(Bytes datagram) {
  const FrameHeader h = decode_header(datagram);
  const Bytes piece = datagram.subspan(FRAME_HEADER_SIZE);
  const bool fragment = (h.flags & FLAG_MORE_FRAGMENTS) || h.fragment_offset != 0;
  if (!fragment) return std::vector<std::uint8_t>(piece.begin(), piece.end());
  const bool takes_fragments = std::count(config_.capabilities.begin(), config_.capabilities.end(), 6) > 0;
  if (!takes_fragments) return std::nullopt;
  if (h.fragment_offset == 0) joining_ = {{}, h.sequence, {}, true};
  if (!joining_.active || joining_.sequence != h.sequence || joining_.payload.size() != h.fragment_offset ||
      joining_.payload.size() + piece.size() > PAYLOAD_ROOM * 8) {
    joining_.active = false;
    return std::nullopt;
  }
  joining_.payload.insert(joining_.payload.end(), piece.begin(), piece.end());
  if (h.flags & FLAG_MORE_FRAGMENTS) return std::nullopt;
  joining_.active = false;
  return std::move(joining_.payload);
}

std::uint8_t SimDevice::store_environment(Bytes block) {
  auto scratch = std::make_unique<ScratchEnvTarget>();
  if (parse_env_block(block, scratch->target()) != 1) return RESULT_1;
  if (scratch->record.product_id != product_id_) return RESULT_OTHER_PRODUCT;
  if (!password_.empty() && item_value_10(block, 6, 0) != password_field(password_)) return RESULT_PASSWORD_REFUSED;
  if (config_.forced_result) return static_cast<std::uint8_t>(*config_.forced_result);
  block_.assign(block.begin(), block.end());
  if (config_.store_differently) change_comment();
  return RESULT_DONE;
}

// A faulty device: what it keeps is not what it was sent.
void SimDevice::change_comment() {
  for (std::size_t offset = 0; offset < block_.size();) {
    const auto item = item_at(block_, offset);
    if (!item) return;
    const std::size_t size = item->size();
    if (static_cast<ItemType>((*item)[0]) == ItemType::text && (*item)[1] == 0 && size > ITEM_OVERHEAD) {
      // The value as long as the item was made for (its padding depends on it).
      std::size_t value_length = size - ITEM_OVERHEAD;
      while (value_length > 0 && encoded_item_size(value_length) != size) --value_length;
      std::vector<std::uint8_t> value(item->begin() + ITEM_HEADER_SIZE, item->begin() + ITEM_HEADER_SIZE + value_length);
      if (value.empty()) return;
      value[0] = value[0] == '!' ? '?' : '!';
      std::vector<std::uint8_t> again(size);
      if (encode_item(again, ItemType::text, 0, value) == size) std::copy(again.begin(), again.end(), block_.begin() + offset);
      return;
    }
    offset += size;
  }
}

// Slot 0 carries the password in force, slot 1 the new one (empty: none).
std::uint8_t SimDevice::write_passwords(Bytes payload) {
  if (!password_.empty() && item_value_10(payload, 6, 0) != password_field(password_)) return RESULT_PASSWORD_REFUSED;
  if (config_.forced_result) return static_cast<std::uint8_t>(*config_.forced_result);
  if (config_.ignore_password_writes) return RESULT_DONE;
  const Field<10> next = item_value_10(payload, 6, 1);
  password_.assign(reinterpret_cast<const char*>(next.data()), text_length(next));
  slots_sent_ = {item_value_10(payload, 6, 0), next};
  return RESULT_DONE;
}

std::vector<std::uint8_t> SimDevice::reported_block() const {
  std::vector<std::uint8_t> out = block_;
  for (std::size_t offset = 0; offset < out.size();) {
    const auto item = item_at(out, offset);
    if (!item) break;
    const std::size_t size = item->size();
    const std::uint8_t index = (*item)[1];
    if (static_cast<ItemType>((*item)[0]) == ItemType::password && size == encoded_item_size(PASSWORD_SIZE)) {
      Field<PASSWORD_SIZE> value{};
      if (config_.slots_as_stored && index < slots_sent_.size()) value = slots_sent_[index];
      else if (index == 0 && !password_.empty()) std::fill_n(value.begin(), 8, '*');
      encode_item(MutableBytes(out).subspan(offset, size), ItemType::password, index, value);
    }
    offset += size;
  }
  return out;
}

std::vector<std::uint8_t> SimDevice::data_block() const {
  std::vector<std::uint8_t> out(2000);
  std::size_t used = 0;
  auto put = [&](ItemType type, std::uint8_t index, const std::vector<std::uint8_t>& value) {
    used += encode_item(MutableBytes(out).subspan(used), type, index, value);
  };
  std::vector<std::uint8_t> blob(64);
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>(config_.mac[5] + i);
  put(ItemType::data_blob, 0, blob);
  for (std::uint8_t row = 0; row < 3; ++row) put(ItemType::table_49, row, std::vector<std::uint8_t>(24, static_cast<std::uint8_t>(0x49 + row)));
  for (std::uint8_t row = 0; row < 2; ++row) put(ItemType::table_51, row, std::vector<std::uint8_t>(48, static_cast<std::uint8_t>(0x51 + row)));
  out.resize(used);
  if (config_.garbled_data && !out.empty()) out.back() ^= 0xFF;  // the last item's check no longer fits
  return out;
}

Datagrams SimDevice::reply(const std::vector<std::uint8_t>& request_header, std::uint8_t result, Bytes payload,
                           bool directed) const {
  FrameHeader h = decode_header(request_header);
  h.flags = static_cast<std::uint8_t>(FLAG_RESPONSE | (config_.enciphered ? FLAG_ENCIPHERED : 0) |
                                      (directed ? FLAG_DIRECTED : 0));
  h.result = result;
  h.mac = config_.mac;
  h.fw_major = config_.firmware[0];
  h.fw_minor = config_.firmware[1];
  h.fw_patch = config_.firmware[2];
  h.check = crc16(payload);
  h.fragment_offset = 0;
  h.info_code = config_.report_capabilities ? INFO_CAPABILITIES : 0;
  h.capabilities = 0;
  for (const int bit : config_.capabilities)
    if (bit >= 0 && bit < 16) h.capabilities = static_cast<std::uint16_t>(h.capabilities | (1u << bit));
  std::vector<std::uint8_t> body(payload.begin(), payload.end());
  // A device never answers in clear what it should encipher.
  if (config_.enciphered && !rc4_apply(h.check, body, body)) return {};

  const bool can_fragment = (h.capabilities >> CAP_FRAGMENTS) & 1u;
  const std::size_t piece = std::max<std::size_t>(1, config_.fragment_size);
  const bool fragmented = can_fragment && (body.size() > PAYLOAD_ROOM || (config_.fragment_always && body.size() > piece));
  Datagrams out;
  const std::size_t step = fragmented ? piece : std::max<std::size_t>(body.size(), 1);
  for (std::size_t offset = 0; offset < std::max<std::size_t>(body.size(), 1); offset += step) {
    const std::size_t n = std::min(step, body.size() - std::min(offset, body.size()));
    h.fragment_offset = static_cast<std::uint16_t>(offset);
    const bool more = fragmented && offset + n < body.size();
    h.flags = static_cast<std::uint8_t>(more ? (h.flags | FLAG_MORE_FRAGMENTS) : (h.flags & ~FLAG_MORE_FRAGMENTS));
    std::vector<std::uint8_t> datagram(FRAME_HEADER_SIZE + n);
    encode_header(h, datagram.data());
    std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(offset), n, datagram.begin() + FRAME_HEADER_SIZE);
    out.push_back(std::move(datagram));
    if (!fragmented) break;
  }
  if (config_.faults.reorder && out.size() > 1) std::reverse(out.begin(), out.end());
  return out;
}

// The copies of one request leave the sender a protocol pause apart; a
// request numbered alike that comes later is another program run's.
constexpr std::uint32_t SAME_REQUEST_MS = 1000;

Datagrams SimDevice::answer(Bytes datagram, const platform::Ipv4Endpoint&, std::uint16_t local_port, bool directed) {
  if (config_.silent || (config_.silent_from_write && write_requests_ > 0) || datagram.size() < FRAME_HEADER_SIZE)
    return {};
  const auto served = ports();
  if (std::find(served.begin(), served.end(), local_port) == served.end()) return {};
  const FrameHeader h = decode_header(datagram);
  if (h.magic != FRAME_MAGIC || (h.flags & FLAG_RESPONSE)) return {};
  const bool for_me = h.mac == config_.mac || (directed && (h.flags & FLAG_DIRECTED)) || config_.answer_all;
  const std::vector<std::uint8_t> header(datagram.begin(), datagram.begin() + FRAME_HEADER_SIZE);
  const bool directed_reply = (h.flags & FLAG_DIRECTED) != 0;
  switch (h.command) {
    case CMD_SEARCH_ALL: return reply(header, 0, reported_block(), directed_reply);
    case CMD_SEARCH_ONE: return for_me ? reply(header, 0, reported_block(), directed_reply) : Datagrams{};
    case CMD_READ_DATA:
      return for_me ? reply(header, static_cast<std::uint8_t>(config_.forced_result.value_or(0)), data_block(), directed_reply)
                    : Datagrams{};
    case CMD_SET_ENVIRONMENT:
    case CMD_WRITE_PASSWORDS: break;
    default: return {};
  }
  if (!for_me) return {};
  auto payload = joined_payload(datagram);
  if (!payload) return {};
  const std::uint32_t now = platform::tick_ms();
  const bool first_copy = last_write_sequence_ != h.sequence || now - last_write_tick_ > SAME_REQUEST_MS;
  last_write_sequence_ = h.sequence;
  last_write_tick_ = now;
  if (first_copy) ++write_requests_;
  // Lost on the way in (or the device switched off): every copy of the
  // request, and nothing is acted on.
  if (write_requests_ <= config_.lose_write_requests || config_.silent_from_write) return {};
  if ((h.flags & FLAG_ENCIPHERED) && !rc4_apply(h.check, *payload, *payload)) return {};
  std::uint8_t result = RESULT_1;
  if (crc16(*payload) == h.check)
    result = h.command == CMD_SET_ENVIRONMENT ? store_environment(*payload) : write_passwords(*payload);
  // The device acts on the first copy of a request; its answer is lost on the way.
  if (config_.lose_first_write_answer && first_copy) return {};
  if (write_requests_ - config_.lose_write_requests <= config_.lose_write_answers) return {};
  return reply(header, result, reported_block(), directed_reply);
}

}  // namespace kavesh::sim
