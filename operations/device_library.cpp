#include "kavesh/device_library.h"

#include "operations/batch_write.h"
#include "operations/listed_device.h"
#include "operations/record_checks.h"
#include "protocol/library_state.h"

namespace kavesh {
namespace detail {

// The protocol's state (the process-wide one for the process library, else
// the object's own) and what the operations keep: the last data read.
struct LibraryState {
  std::unique_ptr<ProtocolState> owned;
  ProtocolState* protocol;
  DeviceDataArea data_area{};
  bool passwords_confirmed = false;
};

}  // namespace detail

DeviceLibrary::DeviceLibrary() : state_(std::make_unique<detail::LibraryState>()) {
  state_->owned = std::make_unique<detail::ProtocolState>();
  state_->protocol = state_->owned.get();
}

DeviceLibrary::DeviceLibrary(ProcessWide) : state_(std::make_unique<detail::LibraryState>()) {
  state_->protocol = &detail::process_state();
}

DeviceLibrary::~DeviceLibrary() = default;

detail::ProtocolState& DeviceLibrary::protocol() { return *state_->protocol; }

// Nothing goes out, and nothing that comes in is deciphered, under a key
// base no one chose: with none in force an operation fails at once.
bool DeviceLibrary::key_base_ready(int& err_out) const {
  if (state_->protocol->key_base || key_base_in_force()) return true;
  err_out = ERR_KEY_BASE;
  return false;
}

DeviceLibrary& process_library() {
  static DeviceLibrary instance{DeviceLibrary::ProcessWide{}};
  return instance;
}

int DeviceLibrary::search_all(int port, int& err_out) {
  if (!key_base_ready(err_out)) return -1;
  return detail::search_all_devices(protocol(), port, err_out);
}

int DeviceLibrary::search_by_address(int mode, const DeviceId& device_id, const std::string& host_text, int port,
                                     int& err_out) {
  if (!key_base_ready(err_out)) return -1;
  return detail::search_device_by_address(protocol(), mode, device_id, host_text, port, err_out);
}

int DeviceLibrary::send_environment(int list_kind, const DeviceId& target, int product_code, Bytes block, int port,
                                    int& err_out) {
  if (!key_base_ready(err_out)) return -1;
  return detail::send_environment_data(protocol(), list_kind, target, product_code, block, port, err_out);
}

int DeviceLibrary::store_record(const DeviceId& target, const char* password, int port, int& err_out) {
  if (!key_base_ready(err_out)) return -1;
  return detail::store_device_record(protocol(), target, password, port, err_out);
}

int DeviceLibrary::write_factory_defaults(const DeviceId& target, int model_code, int port, int& err_out) {
  if (!key_base_ready(err_out)) return -1;
  return detail::write_factory_defaults(protocol(), target, model_code, port, err_out);
}

int DeviceLibrary::write_passwords(const DeviceId& target, const char* password, const char* second_password,
                                   int port, int& err_out) {
  if (!key_base_ready(err_out)) return -1;
  return detail::write_passwords(protocol(), target, password, second_password, port, err_out,
                                 state_->passwords_confirmed);
}

bool DeviceLibrary::last_passwords_confirmed() const { return state_->passwords_confirmed; }

int DeviceLibrary::read_data(const DeviceId& target, int port, int& err_out) {
  if (!key_base_ready(err_out)) return -1;
  return detail::read_device_data(protocol(), target, state_->data_area, port, err_out);
}

std::vector<BatchOutcome> DeviceLibrary::write_batch(const std::vector<BatchTarget>& targets, int product_code,
                                                     Bytes block, int parallel, const std::atomic<bool>* stop,
                                                     const BatchDone& on_done) {
  if (int error = 0; !key_base_ready(error)) return std::vector<BatchOutcome>(targets.size(), BatchOutcome{-1, error});
  return detail::write_environment_batch(protocol(), targets, product_code, block, parallel, stop, on_done);
}

std::span<const DeviceSummary> DeviceLibrary::rows() const {
  const detail::DeviceTable& table = state_->protocol->devices;
  return std::span<const DeviceSummary>(table.rows).first(static_cast<std::size_t>(table.row_count));
}

const DeviceSummary* DeviceLibrary::find_row(const DeviceId& id) const {
  return detail::find_device_row(state_->protocol->devices, id);
}

bool DeviceLibrary::details(const DeviceSummary& row, DeviceDetails& out) const {
  const detail::DeviceEntry* entry = detail::find_device_entry(state_->protocol->devices, row.list_kind, row.mac);
  if (!entry) return false;
  out.env = entry->env;
  out.parse_result = entry->parse_result;
  out.enciphered = entry->enciphered;
  out.capability_flags = entry->capability_flags;
  out.sender_port = entry->sender_port;
  out.local_interface = entry->local_interface;
  out.payload = entry->payload;
  return true;
}

int DeviceLibrary::devices_left_out() const { return detail::devices_left_out(state_->protocol->devices); }

const DeviceDataArea& DeviceLibrary::data_area() const { return state_->data_area; }

void DeviceLibrary::forget_devices() {
  detail::clear_all_device_lists(protocol().devices);
  detail::rebuild_device_table(protocol().devices);
}

void DeviceLibrary::forget_data_read() { state_->data_area = DeviceDataArea{}; }

void DeviceLibrary::set_interface_filter(const platform::Ipv4Octets& address) {
  state_->protocol->search.filter = address;
}

void DeviceLibrary::set_search_ending(const SearchEnding& how) { state_->protocol->search.ending = how; }
void DeviceLibrary::set_key_base(const KeyBase& base) { state_->protocol->key_base = base; }
const SearchEnding& DeviceLibrary::search_ending() const { return state_->protocol->search.ending; }

void DeviceLibrary::set_table_capacity(int rows) { detail::set_device_table_capacity(protocol().devices, rows); }

int DeviceLibrary::table_capacity() const { return static_cast<int>(state_->protocol->devices.rows.size()); }

void DeviceLibrary::set_ports_wait(int wait_ms, std::function<void()> on_wait) {
  state_->protocol->interfaces.ports_wait_ms = wait_ms;
  state_->protocol->interfaces.on_ports_wait = std::move(on_wait);
}

const SocketSetupNotes& DeviceLibrary::socket_setup_notes() const { return state_->protocol->interfaces.notes; }

int SearchAllDevices(int port, int& err_out) { return process_library().search_all(port, err_out); }

int SearchDeviceByAddress(int mode, const DeviceId& device_id, const std::string& host_text, int port,
                          int& err_out) {
  return process_library().search_by_address(mode, device_id, host_text, port, err_out);
}

int StoreDeviceRecord(const DeviceId& target, const char* password, int port, int& err_out) {
  return process_library().store_record(target, password, port, err_out);
}

int ReadDeviceData(const DeviceId& target, int port, int& err_out) {
  return process_library().read_data(target, port, err_out);
}

int WritePasswords(const DeviceId& target, const char* password, const char* second_password, int port,
                   int& err_out) {
  return process_library().write_passwords(target, password, second_password, port, err_out);
}

int WriteFactoryDefaults(const DeviceId& target, int model_code, int port, int& err_out) {
  return process_library().write_factory_defaults(target, model_code, port, err_out);
}

int SendEnvironmentData(int list_kind, const DeviceId& target, int product_code, const std::uint8_t* data,
                        int data_length, int port, int& err_out) {
  const Bytes block = data && data_length > 0 ? Bytes(data, static_cast<std::size_t>(data_length)) : Bytes{};
  return process_library().send_environment(list_kind, target, product_code, block, port, err_out);
}

const DeviceDataArea& device_data_area() { return process_library().data_area(); }

bool local_address_acceptable(const EnvRecord& record) { return detail::check_local_address(record); }

}  // namespace kavesh
