#pragma once
// Per-device values laid into one environment block: the settings of
// `write --set` and of a provisioning manifest (address, mask, comment), each
// device's block made from the file's by replacing those items in place, so
// that every item the tool does not know travels on unchanged.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kavesh/bytes.h"
#include "kavesh/env_record.h"

namespace kavesh::production {

// What one device gets; an empty member keeps the file's value.
struct DeviceValues {
  std::optional<Ipv4> ip;
  std::optional<Ipv4> mask;
  std::optional<std::string> comment;
  // The device's password, which it checks in the first password item (6/0)
  // before it takes a block: ten bytes, zero-filled. Never shown as a change.
  std::optional<std::array<std::uint8_t, 10>> password;
};

// One `--set NAME=VALUE`: `ip=A` (every device), `ip=A+` (consecutive
// addresses from A, devices in hardware-address order), `mask=M`,
// `comment=TEXT` where "#{n}" becomes the device's number (from 1, in the
// same order) and "#{mac}" its hardware address.
struct ValueSetting {
  std::string name;
  std::string value;
  Ipv4 address{};
  bool counting = false;  // ip=A+
};

// The longest comment a device holds: its item has room for 64 bytes, the
// last of them the terminating NUL.
inline constexpr std::size_t COMMENT_LIMIT = 63;

// A subnet mask a device can use: a run of ones followed by zeros, neither
// /0 (no network) nor /32 (no host).
bool usable_mask(const Ipv4& mask);

// A comment a device can be given: at most COMMENT_LIMIT bytes of UTF-8
// without control characters (a line feed or a NUL would cut it, or reach
// the terminal of whoever lists the device). False with the reason.
bool acceptable_comment(const std::string& comment, std::string& error);

// False, with the reason, for a setting the tool cannot lay into a block.
bool parse_value_setting(const std::string& text, ValueSetting& out, std::string& error);

// The values of the device at `position` (from 0) of a write ordered by
// hardware address. False, with the reason, when ip=A+ runs past
// 255.255.255.255 or the comment grows too long once expanded.
bool values_for(const std::vector<ValueSetting>& settings, std::size_t position, const MacAddress& mac,
                DeviceValues& out, std::string& error);

// An IPv4 address as a number, most significant octet first, and back:
// addresses counted up and compared.
std::uint32_t address_number(const Ipv4& address);
Ipv4 address_from_number(std::uint32_t number);

// One item whose value a device's block changes.
struct ValueChange {
  std::string name;
  std::string before;
  std::string after;
};

// `block` with the values laid in: the address (item 3/0), the mask (3/1),
// the comment (7/0) and the password (6/0) are replaced in place, their
// checks computed again. False, with the reason, when the block lacks an
// item that a value needs.
bool lay_values(Bytes block, const DeviceValues& values, std::vector<std::uint8_t>& out,
                std::vector<ValueChange>& changes, std::string& error);

}  // namespace kavesh::production
