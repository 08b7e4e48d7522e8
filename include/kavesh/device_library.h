#pragma once
// The device library's front door: everything the command line and the
// dialog may use. The rest of protocol/ and operations/ is the library's own
// (a CTest check fails when cli/ or console/ includes it directly).
//
// A DeviceLibrary holds all the library remembers: the devices found, the
// sockets and the ports lock while a call runs, the fragment slots, the
// request counter, the last data read and the settings. One call at a time
// per object; objects on different threads keep apart (the devices' ports
// are still used by one of them at a time). The seven entry points are the
// process-wide library's.
//
// Each operation returns 1, or -1 with a code in `err_out`: a library code
// (ERR_...), a positive system error number, or a resolver code; every one
// ERR_KEY_BASE while neither the library nor the process has a key base.
//   SearchAllDevices        a system error (sockets), ERR_NO_INTERFACE, ERR_PORTS_BUSY
//   SearchDeviceByAddress   the above, a resolver code, ERR_NO_RESPONSE
//   SendEnvironmentData     ERR_NO_DEVICE, ERR_AMBIGUOUS_DEVICE, ERR_DATA_TOO_LONG, ERR_NO_INTERFACE,
//                           ERR_PORTS_BUSY, ERR_NO_RESPONSE, ERR_ANSWER_FROM_ELSEWHERE, a system error, and the
//                           device's refusals: ERR_PASSWORD_MISMATCH, ERR_PRODUCT_MISMATCH,
//                           ERR_DEVICE_RESULT_1, _4, _5, ERR_UNKNOWN_RESPONSE
//   StoreDeviceRecord       as SendEnvironmentData, ERR_PASSWORD_LENGTH, and the record checks
//                           ERR_LOCAL_IP to ERR_LOCAL_PORT_50006
//   WriteFactoryDefaults    as StoreDeviceRecord (ERR_NO_DEVICE also for an unknown model)
//   WritePasswords          as SendEnvironmentData but ERR_DATA_TOO_LONG, ERR_PASSWORD_LENGTH,
//                           ERR_PASSWORDS_NOT_IN_FORCE
//   ReadDeviceData          as SendEnvironmentData but ERR_DATA_TOO_LONG, ERR_DATA_UNREADABLE
//   write_batch             SendEnvironmentData's codes, one outcome per device

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kavesh/bytes.h"
#include "kavesh/env_reader.h"
#include "kavesh/env_record.h"
#include "kavesh/device_summary.h"
#include "kavesh/error_codes.h"
#include "kavesh/key_base.h"
#include "kavesh/library_settings.h"

namespace kavesh {

namespace detail {
struct LibraryState;
struct ProtocolState;
}

// A password slot: 0 or 4 to 8 characters, zero-filled to ten bytes.
using PasswordBuffer = std::array<std::uint8_t, 10>;

// The password rule: none or empty gives ten zero bytes, 4 to 8 characters
// are copied, any other length is refused.
std::optional<PasswordBuffer> password_buffer(const char* password);

// The result of the last data read.
struct DeviceDataArea {
  Blob blob;
  std::int32_t table49_count;
  Table49 table49;
  std::int32_t table51_count;
  Table51 table51;
};

// A listed device as its last answer described it: a copy, for reading.
struct DeviceDetails {
  EnvRecord env;
  std::int32_t parse_result;  // 1 when every item of the answer was read
  std::int32_t enciphered;    // the device answers enciphered
  std::array<std::int32_t, CAPABILITY_COUNT> capability_flags;
  std::int32_t sender_port;
  // The dotted address of the local adapter it was found through.
  std::array<char, 46> local_interface;
  // The deciphered environment block of its last answer, as it came.
  std::vector<std::uint8_t> payload;
};

// One device of an environment write to many.
struct BatchTarget {
  int list_kind;
  DeviceId mac;
  int port;          // destination port, 0 for the defaults
  Bytes block = {};  // this device's own block; empty: the batch's
};

// The single exchange's result and code for one device.
struct BatchOutcome {
  int result;  // 1 or -1; 0 when the batch was stopped before this device
  int error;   // 0, a library code, or a system error number
  std::uint32_t duration_ms = 0;  // from this device's first datagram to its outcome
};

using BatchDone = std::function<void(std::size_t target, const BatchOutcome& outcome)>;

class DeviceLibrary {
 public:
  // A library of its own: nothing found, the default settings.
  DeviceLibrary();
  ~DeviceLibrary();
  DeviceLibrary(const DeviceLibrary&) = delete;
  DeviceLibrary& operator=(const DeviceLibrary&) = delete;

  // The operations, as the entry points below.
  int search_all(int port, int& err_out);
  int search_by_address(int mode, const DeviceId& device_id, const std::string& host_text, int port, int& err_out);
  int send_environment(int list_kind, const DeviceId& target, int product_code, Bytes block, int port,
                       int& err_out);
  int store_record(const DeviceId& target, const char* password, int port, int& err_out);
  int write_factory_defaults(const DeviceId& target, int model_code, int port, int& err_out);
  int write_passwords(const DeviceId& target, const char* password, const char* second_password, int port,
                      int& err_out);
  int read_data(const DeviceId& target, int port, int& err_out);
  // An environment block into many devices: up to `parallel` requests
  // outstanding, each device with the single exchange's pauses, matching and
  // deadline. One outcome per target, in the targets' order; `parallel` 1
  // runs send_environment for each target in turn. Once `*stop` is true no
  // further device is started: the devices in flight finish, the others get
  // result 0 (not sent). `on_done` hears each device's outcome as soon as it
  // is known (target's position, outcome).
  std::vector<BatchOutcome> write_batch(const std::vector<BatchTarget>& targets, int product_code, Bytes block,
                                        int parallel, const std::atomic<bool>* stop = nullptr,
                                        const BatchDone& on_done = {});

  // The table of the devices found, sorted by hardware address.
  std::span<const DeviceSummary> rows() const;
  const DeviceSummary* find_row(const DeviceId& id) const;
  // The details of the device of a row; false when it is no longer listed.
  bool details(const DeviceSummary& row, DeviceDetails& out) const;
  // Devices the last search heard but the table could not list.
  int devices_left_out() const;
  const DeviceDataArea& data_area() const;
  // Whether the answer to the last password write that succeeded shows the
  // new password in force. A device that masks its slot cannot show a change
  // from one password to another: such a write is written, not confirmed.
  bool last_passwords_confirmed() const;
  // Forgets every device found; the last data read.
  void forget_devices();
  void forget_data_read();

  // Settings, each for every later search or exchange.
  // Only the local interface with this address (all zero: every interface).
  void set_interface_filter(const platform::Ipv4Octets& address);
  void set_search_ending(const SearchEnding& how);
  const SearchEnding& search_ending() const;
  // The table lists MAX_DEVICE_ROWS devices unless asked for another number.
  void set_table_capacity(int rows);
  int table_capacity() const;
  // How long to wait for another process on the devices' ports, and what to
  // run once when it has to wait.
  void set_ports_wait(int wait_ms, std::function<void()> on_wait);
  // The key base this library's exchanges encipher and decipher with; by
  // default the one in force for the process (kavesh/key_base.h).
  void set_key_base(const KeyBase& base);
  // What the last socket set-up could not have as asked.
  const SocketSetupNotes& socket_setup_notes() const;

 private:
  struct ProcessWide {};
  explicit DeviceLibrary(ProcessWide);
  friend DeviceLibrary& process_library();
  detail::ProtocolState& protocol();
  bool key_base_ready(int& err_out) const;

  std::unique_ptr<detail::LibraryState> state_;
};

// Whether a record's local address could be a device's: not a network's or
// a broadcast address of its mask or class, not 0, loopback or multicast.
bool local_address_acceptable(const EnvRecord& record);

// The process-wide library, which the entry points use.
DeviceLibrary& process_library();

int SearchAllDevices(int port, int& err_out);
// mode 0: the device whose hardware address is `device_id`; mode 1: the
// device at `host_text` (dotted address or host name).
int SearchDeviceByAddress(int mode, const DeviceId& device_id, const std::string& host_text, int port,
                          int& err_out);
int StoreDeviceRecord(const DeviceId& target, const char* password, int port, int& err_out);
int ReadDeviceData(const DeviceId& target, int port, int& err_out);
int WritePasswords(const DeviceId& target, const char* password, const char* second_password, int port,
                   int& err_out);
int WriteFactoryDefaults(const DeviceId& target, int model_code, int port, int& err_out);
int SendEnvironmentData(int list_kind, const DeviceId& target, int product_code, const std::uint8_t* data,
                        int data_length, int port, int& err_out);
// The result of the process-wide library's last ReadDeviceData.
const DeviceDataArea& device_data_area();

}  // namespace kavesh
