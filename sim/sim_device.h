#pragma once
// One simulated device: its identity, its environment, and the answers it
// gives to the management protocol's requests. Pure logic, no sockets.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kavesh/bytes.h"
#include "kavesh/env_record.h"
#include "platform/net.h"

namespace kavesh::sim {

struct Faults {
  double drop = 0;          // share of outgoing datagrams lost
  double duplicate = 0;     // share of outgoing datagrams sent twice
  unsigned delay_ms = 0;    // every answer leaves this much later
  bool reorder = false;     // the fragments of an answer go out last first
};

struct DeviceConfig {
  MacAddress mac{};
  platform::Ipv4Octets address{};
  int model = 32;                       // factory defaults of this model code
  std::optional<std::uint16_t> family{};  // overrides of the model's codes
  std::optional<std::uint16_t> product{};
  std::array<std::uint8_t, 3> firmware = {1, 5, 3};
  std::vector<int> capabilities = {6, 10};
  bool report_capabilities = true;      // info_code 195
  bool enciphered = true;
  std::string password{};                 // empty: the device takes any password
  std::string comment{};
  std::string environment_file{};         // a .bin or .kfg file instead of the defaults
  std::vector<std::uint16_t> ports{};     // empty: the secondary port for the multi-port models, else the primary
  std::optional<int> forced_result{};     // answer every write with this result byte
  bool silent = false;
  bool silent_from_write = false;       // the first write request and everything after it go unheard (switched off)
  bool answer_all = false;              // answer requests meant for other devices too
  bool reply_broadcast = false;         // answer to 255.255.255.255 (a device with no route back)
  bool garbled_data = false;            // a data block whose items do not read
  bool lose_first_write_answer = false; // the answer to the first copy of each write request is lost
  int lose_write_answers = 0;           // the first this many write requests are acted on, never answered
  int lose_write_requests = 0;          // the first this many write requests never arrive (before those above)
  bool store_differently = false;       // a written comment is kept with its first character changed
  bool ignore_password_writes = false;  // password writes are answered with success and change nothing
  bool slots_as_stored = false;         // answers carry the password slots as the last password write sent them
  bool fragment_always = false;         // fragment even answers that fit one datagram
  std::size_t fragment_size = 1428;
  Faults faults{};
};

// An answer: datagrams to send back, in order.
using Datagrams = std::vector<std::vector<std::uint8_t>>;

class SimDevice {
 public:
  // Builds the environment; an error text when the environment file cannot be used.
  static std::optional<SimDevice> create(const DeviceConfig& config, std::string& error);

  // Answers one datagram that reached the device on `local_port`, to its own
  // address (`directed`) or by broadcast.
  Datagrams answer(Bytes datagram, const platform::Ipv4Endpoint& from, std::uint16_t local_port, bool directed);

  const DeviceConfig& config() const { return config_; }
  Bytes block() const { return block_; }
  void set_block(std::vector<std::uint8_t> block);
  const std::string& password() const { return password_; }
  static constexpr std::size_t PASSWORD_SIZE = 10;
  std::vector<std::uint16_t> ports() const;

  // The request's one-line description for the log: no payload, no secrets.
  static std::string describe(Bytes datagram);

 private:
  explicit SimDevice(DeviceConfig config) : config_(std::move(config)), password_(config_.password) {}
  std::optional<std::vector<std::uint8_t>> joined_payload(Bytes datagram);
  std::uint8_t store_environment(Bytes block);
  void change_comment();
  std::uint8_t write_passwords(Bytes payload);
  Datagrams reply(const std::vector<std::uint8_t>& request_header, std::uint8_t result, Bytes payload,
                  bool directed) const;
  std::vector<std::uint8_t> data_block() const;
  // The environment as answers carry it: the block, with the password items
  // saying whether a password is in force (item 6/0 is eight '*') but never
  // which, and the second slot empty; or, for a device that keeps its slots
  // as they come, the slots of the last password write.
  std::vector<std::uint8_t> reported_block() const;

  DeviceConfig config_;
  std::string password_;
  std::array<Field<PASSWORD_SIZE>, 2> slots_sent_{};
  std::vector<std::uint8_t> block_;
  std::uint16_t product_id_ = 0;
  // The message being joined from fragments.
  struct Joining {
    platform::Ipv4Endpoint from;
    std::uint16_t sequence = 0;
    std::vector<std::uint8_t> payload;
    bool active = false;
  } joining_;
  // The last write request, to tell its second copy from a new request: a
  // program's runs all number their first write alike, so only a copy that
  // follows close behind is the same request.
  std::optional<std::uint16_t> last_write_sequence_;
  std::uint32_t last_write_tick_ = 0;
  int write_requests_ = 0;
};

}  // namespace kavesh::sim
