#pragma once
// What a face checks before anything is sent: the address and port an
// operator typed, and whether the devices chosen are of the open file's
// product. Each refusal says what to type or what is wrong, not a resolver's
// or a device's code after the fact.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavesh/device_library.h"
#include "kavesh/env_file.h"

namespace kavesh::station {

// The longest host text a search takes (a job's target holds 1024 characters).
inline constexpr std::size_t MAX_HOST_TEXT = 1024;

// A port typed as digits only, 1 to 65535; an empty box is 0 (the devices'
// own ports). None for anything else ("5OOO5", "-1", "70000", " 50005").
std::optional<int> port_of_text(const std::string& text);

// A whole dotted address (four numbers 0 to 255), or a host name of labels
// of letters, digits and inner hyphens (at most 63 each, 253 in all) that is
// not made of digits and dots alone ("192.168.1." is neither).
bool well_formed_host(const std::string& text);

// Why `password` cannot be a device's password, empty when it can: 4 to 8
// characters, none of them a control character. A NUL would end it early
// where it is laid in (the device would hold only what came before), and a
// line end or escape cannot be typed at the device's own prompt again.
std::string password_problem(std::string_view password);

// A device chosen for a write that is of another product than the file.
struct ProductMismatch {
  DeviceSummary device;
  std::string device_product;
  std::string file_product;
};

// The devices among `devices` that are of another product than `file`
// (a device whose product is not known is not refused here: it refuses
// the write itself).
std::vector<ProductMismatch> product_mismatches(const DeviceLibrary& library, const std::vector<DeviceSummary>& devices,
                                                const EnvFile& file);

// "the device is a XKA-R59, the file is for XKB-P72" when `device` is of
// another product than `file`; empty when it is of the file's, or unknown.
std::string product_mismatch(const DeviceLibrary& library, const DeviceSummary& device, const EnvFile& file);

}  // namespace kavesh::station
