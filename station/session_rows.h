#pragma once
// The rows of the dialogs' table of devices: each device's cells as the
// library lists it, and the outcome of the last command sent to it.

#include <string>

#include "kavesh/device_library.h"
#include "station/line_write.h"
#include "station/operator_ports.h"
#include "strings/string_table.h"

namespace kavesh::station {

// The device's cells (firmware and adapter from the library's last answer
// of it); an ambiguous device's status says which two hosts answer.
DeviceRow device_row(const DeviceLibrary& library, const DeviceSummary& device, Language language);

// The address of a row as a number that sorts as addresses do; 0 for a
// text that is not a dotted address.
std::uint32_t address_order(const std::string& address);

// What a row and the log say of a device's write: the word, then the
// problem's first paragraph when there is one.
std::string outcome_line(const Attempt& attempt, Language language, const char* separator);

// A message's first paragraph, for a cell or a line of the log.
std::string first_paragraph(const std::string& text);

// The name of a file without its folder; a typed text without the blanks
// around it.
std::string file_name_of(const std::string& path);
std::string trimmed_text(const std::string& text);

}  // namespace kavesh::station
