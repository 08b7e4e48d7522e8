#pragma once
// A found device as the results list shows it, and the texts of hardware
// addresses. A device is identified by its hardware address alone.

#include <array>
#include <cstdint>
#include <string>

#include "envdata/env_record.h"

namespace kavesh {

// The lists a device can be found in: by broadcast, by address, and a third
// that the intake never fills.
enum : int { LIST_BROADCAST = 0, LIST_DIRECTED = 1, LIST_THIRD = 2, LIST_KINDS = 3 };
inline constexpr int MAX_DEVICE_ROWS = 256;
// The capability bits a device announces in its answers.
inline constexpr int CAPABILITY_COUNT = 15;

struct DeviceSummary {
  MacAddress mac;
  std::array<char, 1025> host;
  std::array<char, 65> comment;
  std::array<char, 32> model_label;
  std::int32_t list_kind;
  std::int32_t sender_port;
};

// The first six bytes of a device id are its hardware address.
using DeviceId = MacAddress;

// "00:11:22:33:44:55", and back: six two-digit hexadecimal groups separated
// by ':' or '-', twelve digits, or "0011.2233.4455", in either case; false
// for anything else.
std::string mac_text(const MacAddress& mac);
bool parse_mac(const std::string& text, MacAddress& out);
// Neither the all-zero nor the broadcast address, which name no device.
bool is_device_address(const MacAddress& mac);

// The results-list line of a row: "[00:11:22:33:44:55 - MODEL]" for a device
// found by broadcast, "[10.0.0.5 - MODEL]" for one found by address, then
// " - comment" when the comment is not empty.
std::string summary_line(const DeviceSummary& row);

}  // namespace kavesh
