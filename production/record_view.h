#pragma once
// What a service technician reads of a record and of a block's items: as
// text, and as JSON documents (texts) for the faces that print JSON.

#include <string>

#include "kavesh/bytes.h"
#include "kavesh/env_record.h"
#include "kavesh/device_library.h"

namespace kavesh::production {

// A NUL-padded text field as a string, up to its first NUL.
std::string field_text(Bytes field);
std::string ipv4_text(const Ipv4& address);
// "1.5.3": the version a device gave in its answer's header.
std::string firmware_text(const EnvRecord& record);

// The items of a block, in order: type, index, length and whether the check
// holds. The walk stops at an item that cannot be walked past.
std::string item_list_json(Bytes block);
std::string item_list_text(Bytes block);

// The words of the decoded views' texts: the command line's English by
// default; a dialog gives them in its operator's language. Labels are
// written with a colon and padded to one column, by display width (a
// Hangul syllable takes two columns of a fixed face).
struct ViewWords {
  std::string device = "Device", sender = "Sender", model = "Model", firmware = "Firmware",
              enciphered = "Enciphered", capabilities = "Capabilities", product = "Product",
              ip_address = "IP address", subnet_mask = "Subnet mask", comment = "Comment", port = "Port",
              io = "I/O", wireless = "Wireless";
  std::string yes = "yes", no = "no", none = "none", family = "family", baud = "baud", max = "max",
              local_port = "local port", inputs = "inputs", outputs = "outputs",
              modbus_port = "Modbus/TCP port", addresses = "addresses", ssid = "SSID",
              passphrase = "passphrase", key = "key";
};

// The decoded record fields; passphrase and key shown masked, passwords not at all.
std::string record_summary_json(const EnvRecord& record);
std::string record_summary_text(const EnvRecord& record, const ViewWords& words = {});

// A device as its last search answer shows it: who sent it, model,
// firmware, encipherment, capability bits and the decoded record.
std::string device_view_json(const DeviceSummary& row, const DeviceDetails& details);
std::string device_view_text(const DeviceSummary& row, const DeviceDetails& details, const ViewWords& words = {});

}  // namespace kavesh::production
