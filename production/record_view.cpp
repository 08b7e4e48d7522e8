#include "production/record_view.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "kavesh/env_item.h"
#include "kavesh/product_models.h"

namespace kavesh::production {
namespace {

using nlohmann::json;

constexpr const char* MASK = "********";

std::string masked(Bytes secret) {
  const bool set = std::any_of(secret.begin(), secret.end(), [](std::uint8_t b) { return b != 0; });
  return set ? MASK : "";
}

std::string display_model(const EnvRecord& r) {
  const std::string text = field_text(r.model_text);
  return text.empty() ? std::string(model_name(r.product_id)) : text;
}

json port_summary(int i, const PortSettings& port) {
  return {{"port", i},
          {"line_type", port.line_flags & 3u},
          {"baud", port.baud},
          {"max_baud", port.max_baud},
          {"local_port", port.local_port},
          {"mode", port.link_mode},
          {"name", field_text(port.port_name)}};
}

json io_summary(const EnvRecord& r) {
  json inputs = json::array(), outputs = json::array();
  for (int k = 0; k < std::min<int>(r.di_count, MAX_IO_POINTS); ++k) inputs.push_back(field_text(r.input_names[k]));
  for (int k = 0; k < std::min<int>(r.do_count, MAX_IO_POINTS); ++k) {
    outputs.push_back({{"name", field_text(r.output_names[k])}, {"macro", field_text(r.output_macros[k])}});
  }
  return {{"inputs", inputs},
          {"outputs", outputs},
          {"modbus_port", r.io_settings.modbus_port},
          {"input_address", r.io_settings.input_address},
          {"output_address", r.io_settings.output_address},
          {"interval_ms", r.io_settings.io_interval},
          {"web_port", r.io_web_port}};
}

json wireless_summary(const EnvRecord& r) {
  return {{"ssid", field_text(r.ssid)},
          {"flags", r.wlan_flags},
          {"passphrase", masked(Bytes(r.passphrase).first(63))},
          {"key", masked(r.psk)}};
}

}  // namespace

std::string field_text(Bytes field) { return std::string(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(text_length(field))); }

std::string ipv4_text(const Ipv4& a) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
  return text;
}

std::string firmware_text(const EnvRecord& r) {
  return std::to_string(r.fw_major) + "." + std::to_string(r.fw_minor_patch >> 8) + "." +
         std::to_string(r.fw_minor_patch & 0xFF);
}

namespace {

json item_list(Bytes block) {
  json items = json::array();
  for (std::size_t offset = 0; offset < block.size();) {
    const auto item = item_at(block, offset);
    if (!item) {
      items.push_back({{"offset", offset}, {"error", "item runs past the block or is shorter than 6 bytes"}});
      break;
    }
    items.push_back({{"offset", offset},
                     {"type", (*item)[0]},
                     {"index", (*item)[1]},
                     {"length", item->size()},
                     {"check_ok", item_check_ok(*item, item->size() - ITEM_CHECK_SIZE)}});
    offset += item->size();
  }
  return items;
}

json record_summary(const EnvRecord& r) {
  json ports = json::array();
  for (int i = 0; i < MAX_PORTS; ++i)
    if (r.ports[i].valid == 1) ports.push_back(port_summary(i, r.ports[i]));
  json summary = {{"product_id", r.product_id},
                  {"family_id", r.family_id},
                  {"model", display_model(r)},
                  {"ip_address", ipv4_text(r.local_ip)},
                  {"subnet_mask", ipv4_text(r.subnet_mask)},
                  {"comment", field_text(r.comment)},
                  {"options", r.options},
                  {"ports", ports}};
  summary["io"] = r.has_io == 1 ? io_summary(r) : json(nullptr);
  summary["wireless"] = r.has_wlan == 1 ? wireless_summary(r) : json(nullptr);
  return summary;
}

std::string item_list_text(const json& items) {
  std::ostringstream out;
  out << "offset  type/index  length  check\n";
  for (const json& item : items) {
    char line[96];
    if (item.contains("error")) {
      std::snprintf(line, sizeof line, "%6zu  %s\n", item["offset"].get<std::size_t>(),
                    item["error"].get<std::string>().c_str());
    } else {
      std::snprintf(line, sizeof line, "%6zu  %4d/%-5d  %6zu  %s\n", item["offset"].get<std::size_t>(),
                    item["type"].get<int>(), item["index"].get<int>(), item["length"].get<std::size_t>(),
                    item["check_ok"].get<bool>() ? "ok" : "BAD");
    }
    out << line;
  }
  return out.str();
}

// Columns a text takes in a fixed face: a Hangul letter or syllable two,
// any other character one.
std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    std::uint32_t point = lead;
    if (length == 3 && at + 2 < text.size())
      point = (lead & 0x0Fu) << 12 | (static_cast<unsigned char>(text[at + 1]) & 0x3Fu) << 6 |
              (static_cast<unsigned char>(text[at + 2]) & 0x3Fu);
    const bool wide = (point >= 0x1100 && point <= 0x115F) || (point >= 0x3130 && point <= 0x318F) ||
                      (point >= 0xAC00 && point <= 0xD7A3);
    width += wide ? 2 : 1;
    at += length;
  }
  return width;
}

// "Comment:     ": a label and its colon, padded so that the values line up
// (a label as wide as the column, or wider, takes one space).
std::string label(const std::string& word) {
  constexpr std::size_t COLUMN = 13;
  const std::string text = word + ":";
  const std::size_t width = display_width(text);
  return text + std::string(width < COLUMN ? COLUMN - width : 1, ' ');
}

std::string record_summary_text(const json& s, const ViewWords& w) {
  std::ostringstream out;
  out << label(w.product) << s["product_id"] << " (" << printable_text(s["model"].get<std::string>()) << "), "
      << w.family << " " << s["family_id"] << "\n"
      << label(w.ip_address) << s["ip_address"].get<std::string>() << "\n"
      << label(w.subnet_mask) << s["subnet_mask"].get<std::string>() << "\n"
      << label(w.comment) << printable_text(s["comment"].get<std::string>()) << "\n";
  for (const json& port : s["ports"]) {
    out << label(w.port + " " + std::to_string(port["port"].get<int>())) << w.baud << " " << port["baud"] << " ("
        << w.max << " " << port["max_baud"] << "), " << w.local_port << " " << port["local_port"] << "\n";
  }
  if (!s["io"].is_null()) {
    const json& io = s["io"];
    out << label(w.io) << io["inputs"].size() << " " << w.inputs << ", " << io["outputs"].size() << " " << w.outputs
        << ", " << w.modbus_port << " " << io["modbus_port"] << ", " << w.addresses << " " << io["input_address"]
        << "/" << io["output_address"] << "\n";
  }
  if (!s["wireless"].is_null()) {
    const json& wl = s["wireless"];
    out << label(w.wireless) << w.ssid << " " << printable_text(wl["ssid"].get<std::string>()) << ", "
        << w.passphrase << " " << wl["passphrase"].get<std::string>() << ", " << w.key << " "
        << wl["key"].get<std::string>() << "\n";
  }
  return out.str();
}

json capability_bits(const DeviceDetails& d) {
  json bits = json::array();
  for (int i = 0; i < CAPABILITY_COUNT; ++i)
    if (d.capability_flags[i]) bits.push_back(i);
  return bits;
}

json device_view(const DeviceSummary& row, const DeviceDetails& d) {
  return {{"mac", mac_text(row.mac)},
          {"sender", {{"address", std::string(row.host.data())}, {"port", d.sender_port}}},
          {"model", std::string(row.model_label.data())},
          {"firmware", firmware_text(d.env)},
          {"enciphered", d.enciphered == 1},
          {"capabilities", capability_bits(d)},
          {"environment_parsed", d.parse_result == 1},
          {"block_length", d.payload.size()},
          {"record", record_summary(d.env)}};
}

std::string device_view_text(const json& view, const ViewWords& w) {
  std::string bits;
  for (const json& bit : view["capabilities"]) bits += (bits.empty() ? "" : " ") + std::to_string(bit.get<int>());
  return label(w.device) + view["mac"].get<std::string>() + "\n" + label(w.sender) +
         view["sender"]["address"].get<std::string>() + ":" + std::to_string(view["sender"]["port"].get<int>()) +
         "\n" + label(w.model) + printable_text(view["model"].get<std::string>()) + "\n" + label(w.firmware) +
         view["firmware"].get<std::string>() + "\n" + label(w.enciphered) +
         (view["enciphered"].get<bool>() ? w.yes : w.no) + "\n" + label(w.capabilities) +
         (bits.empty() ? w.none : bits) + "\n" + record_summary_text(view["record"], w);
}

// Device texts may hold any bytes; invalid UTF-8 is replaced.
std::string json_text(const json& doc) { return doc.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::string item_list_json(Bytes block) { return json_text(item_list(block)); }
std::string record_summary_json(const EnvRecord& record) { return json_text(record_summary(record)); }
std::string device_view_json(const DeviceSummary& row, const DeviceDetails& details) {
  return json_text(device_view(row, details));
}

std::string item_list_text(Bytes block) { return item_list_text(item_list(block)); }
std::string record_summary_text(const EnvRecord& record, const ViewWords& words) {
  return record_summary_text(record_summary(record), words);
}
std::string device_view_text(const DeviceSummary& row, const DeviceDetails& details, const ViewWords& words) {
  return device_view_text(device_view(row, details), words);
}

}  // namespace kavesh::production
