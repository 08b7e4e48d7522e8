/*
 * Judges what an operator typed or chose before anything is sent. Ports, hosts and passwords are
 * judged from their text alone; the product check also reads each device's details from the
 * library. The host check splits the text at its dots and tries the parts first as an address,
 * then as host name labels.
 */
#include "station/checks.h"

#include <algorithm>
#include <memory>

#include "kavesh/product_models.h"

namespace kavesh::station {
namespace {

bool all_digits(const std::string& text) {
  // Refusing empty text matters to the callers: std::stoi would throw on it.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool letter_or_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool well_formed_label(const std::string& label) {
  if (label.empty() || label.size() > 63) return false;
  if (!letter_or_digit(label.front()) || !letter_or_digit(label.back())) return false;
  return std::all_of(label.begin(), label.end(), [](char c) { return letter_or_digit(c) || c == '-'; });
}

std::vector<std::string> labels_of(const std::string& text) {
  // Starts with one label and keeps empty ones: "192.168.1." gives four, the last empty, which
  // all_digits() refuses.
  std::vector<std::string> labels(1);
  for (const char c : text) {
    if (c == '.') labels.emplace_back();
    else labels.back() += c;
  }
  return labels;
}

bool dotted_address(const std::vector<std::string>& labels) {
  // The length is tested before std::stoi, so a long run of digits cannot overflow it; "256" fails
  // and "007" passes as 7.
  return labels.size() == 4 && std::all_of(labels.begin(), labels.end(), [](const std::string& n) {
           return all_digits(n) && n.size() <= 3 && std::stoi(n) <= 255;
         });
}

}  // namespace

std::optional<int> port_of_text(const std::string& text) {
  if (text.empty()) return 0;
  // Five digits at most keep std::stoi in range: 99999 converts and is then refused as above
  // 65535.
  if (!all_digits(text) || text.size() > 5) return std::nullopt;
  const int port = std::stoi(text);
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

bool well_formed_host(const std::string& text) {
  if (text.empty() || text.size() > 253) return false;
  const std::vector<std::string> labels = labels_of(text);
  if (dotted_address(labels)) return true;
  // Digits and dots alone are an address or nothing: "192.168.1." is no host name.
  if (std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); })) return false;
  return std::all_of(labels.begin(), labels.end(), well_formed_label);
}

std::string password_problem(std::string_view password) {
  if (std::any_of(password.begin(), password.end(), [](char c) {
        // Without the cast a byte such as 0xEA would be negative where char is signed, and would
        // count as below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
      }))
    return "holds a control character (a NUL, a tab, an escape); a password is 4 to 8 printable characters";
  if (password.size() < 4 || password.size() > 8) return "must have 4 to 8 characters";
  return {};
}

std::vector<ProductMismatch> product_mismatches(const DeviceLibrary& library, const std::vector<DeviceSummary>& devices,
                                                const EnvFile& file) {
  std::vector<ProductMismatch> mismatches;
  auto details = std::make_unique<DeviceDetails>();
  for (const DeviceSummary& device : devices) {
    // A device with no details to read is passed over, not reported.
    if (!library.details(device, *details) || details->env.product_id == file.product_code) continue;
    mismatches.push_back({device, std::string(model_name(details->env.product_id)), std::string(model_name(file.product_code))});
  }
  return mismatches;
}

std::string product_mismatch(const DeviceLibrary& library, const DeviceSummary& device, const EnvFile& file) {
  const std::vector<ProductMismatch> found = product_mismatches(library, {device}, file);
  if (found.empty()) return {};
  std::string text = "the device is a ";
  text.append(found.front().device_product).append(", the file is for ").append(found.front().file_product);
  return text;
}

}  // namespace kavesh::station
