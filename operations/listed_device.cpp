#include "operations/listed_device.h"

#include <cstring>

#include "kavesh/model_defaults.h"
#include "operations/device_operations.h"

namespace kavesh {

std::optional<PasswordBuffer> password_buffer(const char* password) {
  PasswordBuffer buffer{};
  if (!password) return buffer;
  const std::size_t length = std::strlen(password);
  if (length == 0) return buffer;
  if (length < 4 || length > 8) return std::nullopt;
  std::memcpy(buffer.data(), password, length);
  return buffer;
}

}  // namespace kavesh

namespace kavesh::detail {
namespace {

// Steps shared by the operations on a listed device: its row, then (after
// any password checks the caller makes) its entry in the row's list.
const DeviceSummary* row_or_error(const DeviceTable& table, const DeviceId& target, int& err_out) {
  const DeviceSummary* row = find_device_row(table, target);
  if (!row) err_out = ERR_NO_DEVICE;
  return row;
}

// The device of a row, found once for the whole operation: its entry in the
// row's list. A hardware address that two hosts answered with names no one
// device: nothing is sent to it.
DeviceEntry* entry_or_error(DeviceTable& table, int list_kind, const DeviceId& mac, int& err_out) {
  DeviceEntry* entry = find_device_entry(table, list_kind, mac);
  if (!entry) err_out = ERR_NO_DEVICE;
  else if (entry->second_sender) err_out = ERR_AMBIGUOUS_DEVICE, entry = nullptr;
  return entry;
}

DeviceEntry* entry_or_error(DeviceTable& table, const DeviceSummary& row, int& err_out) {
  return entry_or_error(table, row.list_kind, row.mac, err_out);
}

int finish(int result) { return result == 1 ? 1 : -1; }

}  // namespace

int store_device_record(ProtocolState& state, const DeviceId& target, const char* password, int port, int& err_out) {
  const DeviceSummary* row = row_or_error(state.devices, target, err_out);
  if (!row) return -1;
  const auto buffer = password_buffer(password);
  if (!buffer) return err_out = ERR_PASSWORD_LENGTH, -1;
  DeviceEntry* entry = entry_or_error(state.devices, *row, err_out);
  if (!entry) return -1;
  return finish(write_record(state, row->list_kind, *entry, RecordForm::store, *buffer, port, err_out));
}

int read_device_data(ProtocolState& state, const DeviceId& target, DeviceDataArea& area, int port, int& err_out) {
  const DeviceSummary* row = row_or_error(state.devices, target, err_out);
  if (!row) return -1;
  area = DeviceDataArea{};
  DeviceEntry* entry = entry_or_error(state.devices, *row, err_out);
  if (!entry) return -1;
  return finish(read_data(state, row->list_kind, *entry, area, port, err_out));
}

int write_passwords(ProtocolState& state, const DeviceId& target, const char* password, const char* second_password,
                    int port, int& err_out, bool& confirmed) {
  confirmed = false;
  const DeviceSummary* row = row_or_error(state.devices, target, err_out);
  if (!row) return -1;
  const auto first = password_buffer(password);
  if (!first) return err_out = ERR_PASSWORD_LENGTH, -1;
  const auto second = password_buffer(second_password);
  if (!second) return err_out = ERR_PASSWORD_LENGTH, -1;
  DeviceEntry* entry = entry_or_error(state.devices, *row, err_out);
  if (!entry) return -1;
  return finish(write_password_slots(state, row->list_kind, *entry, *first, *second, port, err_out, confirmed));
}

int write_factory_defaults(ProtocolState& state, const DeviceId& target, int model_code, int port, int& err_out) {
  const DeviceSummary* row = row_or_error(state.devices, target, err_out);
  if (!row) return -1;
  DeviceEntry* entry = entry_or_error(state.devices, *row, err_out);
  if (!entry) return -1;
  if (apply_model_defaults(model_code, wlan_block_of(*entry) == 1, entry->env) != 1) return err_out = ERR_NO_DEVICE, -1;
  return finish(write_record(state, row->list_kind, *entry, RecordForm::defaults, PasswordBuffer{}, port, err_out));
}

int send_environment_data(ProtocolState& state, int list_kind, const DeviceId& target, int product_code, Bytes block,
                          int port, int& err_out) {
  DeviceEntry* entry = entry_or_error(state.devices, list_kind, target, err_out);
  if (!entry) return -1;
  return finish(write_environment(state, list_kind, *entry, product_code, block, port, err_out));
}

}  // namespace kavesh::detail
