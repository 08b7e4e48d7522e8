#include "operations/device_operations.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "kavesh/env_item.h"
#include "kavesh/env_writer.h"
#include "kavesh/product_models.h"
#include "operations/exchange.h"
#include "operations/record_checks.h"
#include "kavesh/random.h"
#include "protocol/item_merge.h"

namespace kavesh::detail {
namespace {

bool uses_secondary_socket(unsigned code) {
  return code <= 0xFFFF && is_multi_port_product(static_cast<std::uint16_t>(code));
}

void send_to_device_address(DeviceEntry& entry, ExchangeContext& ctx, platform::Ipv4Octets& target) {
  ctx.request.env = entry.env;
  target = entry.env.reply_address;
}

int take_reply_record(DeviceEntry& entry, ExchangeContext& ctx) {
  entry.env = ctx.current.env;
  return 0;
}

bool complete_with(ExchangeContext& ctx, Bytes payload) {
  fill_request_header(ctx);
  return complete_request_with_payload(ctx, payload);
}

WriterOptions writer_options_for(const DeviceEntry& entry) {
  return {.long_form = capability_2_of(entry) == 1,
          .address_blocks = capability_10_of(entry) == 1,
          .compact = product_96_of(entry) == 1,
          .io_version = firmware_1_5_of(entry) == 1};
}

// The payload of a record write, worked out before any socket is opened so
// that a block too long for one request is refused first.
struct RecordPayload {
  std::vector<std::uint8_t> bytes;
  bool update_cache = false;
  std::vector<std::uint8_t> cache;  // what the entry's payload cache becomes
};

RecordPayload record_payload(const DeviceEntry& entry, RecordForm form) {
  RecordPayload out;
  auto record = std::make_unique<EnvRecord>(entry.env);
  const WriterOptions options = writer_options_for(entry);
  std::vector<std::uint8_t> block(env_writer_max_block());
  block.resize(encode_env_record(*record, options, block));
  out.bytes = block;
  if (form == RecordForm::store && entry.parse_result == 1) {
    // The device's own block keeps the items this writer does not produce.
    out.cache = entry.payload;
    std::size_t length = std::min(out.cache.size(), MERGE_BLOCK_ROOM);
    out.cache.resize(MERGE_BLOCK_ROOM);
    merge_env_items(block, out.cache, length);
    out.cache.resize(length);
    out.bytes = out.cache;
    out.update_cache = true;
  } else if (form == RecordForm::store && entry.parse_result == 0) {
    out.cache = block;
    out.update_cache = true;
  }
  // The GUID item goes only where the request has room for it; a block that
  // fills the request goes without it rather than not at all.
  std::array<std::uint8_t, 16> guid{};
  const bool room_for_guid = out.bytes.size() + guid.size() <= PAYLOAD_ROOM;
  if (options.address_blocks && room_for_guid && !find_env_item(ItemType::guid, 0, out.bytes) && guid_item(guid))
    out.bytes.insert(out.bytes.end(), guid.begin(), guid.end());
  return out;
}

void commit_cache(DeviceEntry& entry, const RecordPayload& payload) {
  if (!payload.update_cache || payload.cache.size() > DATAGRAM_ROOM) return;
  entry.payload = payload.cache;
  entry.parse_result = 1;
}

// What every operation's exchange starts from: the device, the port, the
// command and the socket its model listens on.
ExchangePlan plan_for(int list_kind, DeviceEntry& entry, int port, std::uint8_t command, bool secondary) {
  ExchangePlan plan;
  plan.list_kind = list_kind;
  plan.entry = &entry;
  plan.port = port;
  plan.command = command;
  plan.secondary_socket = secondary;
  return plan;
}

bool family_uses_secondary(const DeviceEntry& entry) { return uses_secondary_socket(entry.env.family_id); }

bool holds_text(const PasswordBuffer& slot) {
  return std::any_of(slot.begin(), slot.end(), [](std::uint8_t b) { return b != 0; });
}

// What a device's answer to a password write says of it. Devices report the
// slots in one of two ways: stored as they came (slot 0 the password sent as
// the one in force, slot 1 the new one), or slot 0 masked as the marker that
// a password is in force. An answer that agrees with neither reading keeps
// something else than was asked. The marker cannot tell one password from
// another, so a change between two passwords shows only as "written"; when
// the password sent as in force is the new one, the device took it as its
// password, which confirms it.
enum class SlotsAnswer { confirmed, unconfirmed, contradicts };

SlotsAnswer read_slots_answer(const PasswordBuffer& in_force, const PasswordBuffer& next, const EnvRecord& answer) {
  if (answer.password_1 == in_force && answer.password_2 == next) return SlotsAnswer::confirmed;
  if (holds_text(next) != holds_text(answer.password_1)) return SlotsAnswer::contradicts;
  const bool change_between_passwords = holds_text(in_force) && holds_text(next) && in_force != next;
  return change_between_passwords ? SlotsAnswer::unconfirmed : SlotsAnswer::confirmed;
}

int password_exchange(ProtocolState& state, int list_kind, DeviceEntry& entry, const PasswordBuffer& in_force,
                      const PasswordBuffer& next, int port, int& err_out, bool& confirmed) {
  ExchangePlan plan = plan_for(list_kind, entry, port, CMD_WRITE_PASSWORDS, family_uses_secondary(entry));
  plan.prepare = send_to_device_address;
  plan.build = [&](DeviceEntry&, ExchangeContext& ctx) {
    std::array<std::uint8_t, 32> slots{};
    encode_item(MutableBytes(slots).first(16), ItemType::password, 0, in_force);
    encode_item(MutableBytes(slots).subspan(16), ItemType::password, 1, next);
    return complete_with(ctx, slots);
  };
  // The answer carries the device's environment, password slots and all.
  plan.on_reply = [&](DeviceEntry& device, ExchangeContext& ctx) {
    take_reply_record(device, ctx);
    const SlotsAnswer answer = read_slots_answer(in_force, next, ctx.current.env);
    confirmed = answer == SlotsAnswer::confirmed;
    return answer == SlotsAnswer::contradicts ? ERR_PASSWORDS_NOT_IN_FORCE : 0;
  };
  return run_exchange(state, plan, err_out);
}

}  // namespace

bool guid_item(std::array<std::uint8_t, 16>& item) {
  platform::Guid guid{};
  if (!platform::random_guid(guid)) return false;
  std::array<std::uint8_t, 10> value{};
  store_le32(value.data(), guid.data1);
  store_le16(value.data() + 4, guid.data2);
  store_le16(value.data() + 6, guid.data3);
  value[8] = guid.data4[0];
  value[9] = guid.data4[1];
  return encode_item(item, ItemType::guid, 0, value) == item.size();
}

bool environment_write_uses_secondary(const DeviceEntry& entry, int product_code) {
  return uses_secondary_socket(static_cast<unsigned>(product_code)) || family_uses_secondary(entry);
}

int write_environment(ProtocolState& state, int list_kind, DeviceEntry& entry, int product_code, Bytes block, int port,
                      int& err_out) {
  ExchangePlan plan = plan_for(list_kind, entry, port, CMD_SET_ENVIRONMENT,
                               environment_write_uses_secondary(entry, product_code));
  plan.checks = [&](DeviceEntry&) { return block.size() > PAYLOAD_ROOM ? ERR_DATA_TOO_LONG : 0; };
  plan.prepare = [&](DeviceEntry& device, ExchangeContext& ctx, platform::Ipv4Octets& to) {
    ctx.request.env.mac = device.mac;
    to = device.env.reply_address;
  };
  plan.build = [&](DeviceEntry&, ExchangeContext& ctx) { return complete_with(ctx, block); };
  return run_exchange(state, plan, err_out);
}

int write_record(ProtocolState& state, int list_kind, DeviceEntry& entry, RecordForm form,
                 const PasswordBuffer& password, int port, int& err_out) {
  RecordPayload payload;
  ExchangePlan plan = plan_for(list_kind, entry, port, CMD_SET_ENVIRONMENT, family_uses_secondary(entry));
  plan.checks = [&](DeviceEntry& device) {
    if (const int code = check_record(device.env); code != 0) return code;
    // An empty first slot stays empty: the device has no password to check.
    const bool has_password = std::any_of(device.env.password_1.begin(), device.env.password_1.end(),
                                          [](std::uint8_t b) { return b != 0; });
    if (has_password) device.env.password_1 = password;
    payload = record_payload(device, form);
    return payload.bytes.size() > PAYLOAD_ROOM ? ERR_DATA_TOO_LONG : 0;
  };
  plan.prepare = send_to_device_address;
  plan.build = [&](DeviceEntry& device, ExchangeContext& ctx) {
    commit_cache(device, payload);
    return complete_with(ctx, payload.bytes);
  };
  plan.on_reply = take_reply_record;
  return run_exchange(state, plan, err_out);
}

int write_password_slots(ProtocolState& state, int list_kind, DeviceEntry& entry, const PasswordBuffer& first,
                         const PasswordBuffer& second, int port, int& err_out, bool& confirmed) {
  // The device table's record keeps the new slots even when the write fails.
  entry.env.password_1 = first;
  entry.env.password_2 = second;
  confirmed = false;
  const int result = password_exchange(state, list_kind, entry, first, second, port, err_out, confirmed);
  if (result == 1 || (err_out != ERR_PASSWORD_MISMATCH && err_out != ERR_NO_RESPONSE)) return result;
  // The request goes out twice and is not idempotent: when the answer to the
  // first copy is lost, the second copy meets the new password and is refused.
  // Whether the new password is in force is asked with a write that changes
  // nothing if it is (the new password in both slots); a device that still
  // holds another password refuses it, and the first outcome stands.
  int confirm_error = 0;
  if (password_exchange(state, list_kind, entry, second, second, port, confirm_error, confirmed) != 1) return result;
  err_out = 0;
  return 1;
}

int read_data(ProtocolState& state, int list_kind, DeviceEntry& entry, DeviceDataArea& area, int port, int& err_out) {
  ExchangePlan plan = plan_for(list_kind, entry, port, CMD_READ_DATA, family_uses_secondary(entry));
  plan.wait_seconds = DATA_REPLY_WAIT_SECONDS;
  plan.window_ms = DATA_REPLY_WINDOW_MS;
  plan.prepare = send_to_device_address;
  plan.build = [](DeviceEntry&, ExchangeContext& ctx) { return build_search_one_request(ctx) == 1; };
  plan.on_reply = [&area](DeviceEntry&, ExchangeContext& ctx) {
    area.blob = ctx.blob;
    area.table49_count = ctx.table49_count;
    area.table49 = {};
    std::copy_n(ctx.table49.begin(), std::clamp(ctx.table49_count, 0, TABLE_ROWS), area.table49.begin());
    area.table51_count = ctx.table51_count;
    area.table51 = {};
    std::copy_n(ctx.table51.begin(), std::clamp(ctx.table51_count, 0, TABLE_ROWS), area.table51.begin());
    // A block that does not read whole is no data, whatever the result byte says.
    return ctx.reply_parse_result == 1 ? 0 : ERR_DATA_UNREADABLE;
  };
  return run_exchange(state, plan, err_out);
}

}  // namespace kavesh::detail
