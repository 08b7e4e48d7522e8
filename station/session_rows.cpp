/*
 * Turns what the library knows of a device, and what a write came to, into short texts for a table
 * cell or a log line. device_row() builds a whole row, passing the device's texts through
 * printable_text and adding a numeric key for sorting. The other functions are small text helpers
 * that keep no state.
 */
#include "station/session_rows.h"

#include <memory>

#include "kavesh/net.h"
#include "production/record_view.h"
#include "station/messages.h"

namespace kavesh::station {

std::uint32_t address_order(const std::string& address) {
  platform::Ipv4Octets octets{};
  if (!platform::parse_dotted(address, octets)) return 0;
  return static_cast<std::uint32_t>(octets[0]) << 24 | static_cast<std::uint32_t>(octets[1]) << 16 |
         static_cast<std::uint32_t>(octets[2]) << 8 | octets[3];
}

DeviceRow device_row(const DeviceLibrary& library, const DeviceSummary& device, Language language) {
  DeviceRow row;
  row.device = device;
  row.mac = mac_label(device.mac);
  row.address = printable_text(device.host.data());
  row.model = printable_text(device.model_label.data());
  row.comment = printable_text(device.comment.data());
  row.address_order = address_order(device.host.data());
  auto details = std::make_unique<DeviceDetails>();
  // When the library has no details of the device, firmware and adapter stay empty and the row is
  // still returned.
  if (library.details(device, *details)) {
    row.firmware = production::firmware_text(details->env);
    row.adapter = printable_text(details->local_interface.data());
  }
  if (is_ambiguous(device))
    row.status = fill_text(string_text(StringId::ambiguous_status, language),
                           {row.address + ":" + std::to_string(device.sender_port),
                            printable_text(device.second_sender.data())});
  return row;
}

std::string first_paragraph(const std::string& text) {
  const std::size_t start = text.find_first_not_of("\r\n");
  if (start == std::string::npos) return {};
  // Ends at the first line break after the text begins: "\r\nNo answer\r\nTry again" gives "No
  // answer". Text of line breaks alone gives an empty string.
  const std::size_t end = text.find_first_of("\r\n", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string outcome_line(const Attempt& attempt, Language language, const char* separator) {
  const std::string problem = first_paragraph(outcome_problem(attempt, language));
  // The separator appears only with a problem, so an outcome without one is the bare word.
  return outcome_word(attempt, language) + (problem.empty() ? "" : separator + problem);
}

std::string file_name_of(const std::string& path) {
  // Both kinds of slash count, whichever comes last; a path ending in one gives an empty name.
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string trimmed_text(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  // Only spaces and tabs go. A non-blank was found above, so the search from the end finds one
  // too.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace kavesh::station
