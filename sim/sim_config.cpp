#include "sim/sim_config.h"

#include <cstdio>

#include "kavesh/device_summary.h"

namespace kavesh::sim {

namespace {

template <class T>
void take(const nlohmann::json& doc, const char* key, T& field) {
  if (doc.contains(key)) field = doc.at(key).get<T>();
}

template <class T>
void take_optional(const nlohmann::json& doc, const char* key, std::optional<T>& field) {
  if (doc.contains(key)) field = doc.at(key).get<T>();
}

DeviceConfig device_from_json(const nlohmann::json& d, DeviceConfig c, std::string& error) {
  if (d.contains("mac") && !parse_mac(d.at("mac").get<std::string>(), c.mac)) error = "bad mac in the configuration";
  if (d.contains("address") && !platform::parse_dotted(d.at("address").get<std::string>(), c.address))
    error = "bad address in the configuration";
  take(d, "model", c.model);
  take_optional(d, "family", c.family);
  take_optional(d, "product", c.product);
  take(d, "firmware", c.firmware);
  take(d, "capabilities", c.capabilities);
  take(d, "report_capabilities", c.report_capabilities);
  take(d, "enciphered", c.enciphered);
  take(d, "password", c.password);
  take(d, "comment", c.comment);
  take(d, "environment", c.environment_file);
  take(d, "ports", c.ports);
  take_optional(d, "result", c.forced_result);
  take(d, "silent", c.silent);
  take(d, "silent_from_write", c.silent_from_write);
  take(d, "answer_all", c.answer_all);
  take(d, "reply_broadcast", c.reply_broadcast);
  take(d, "garbled_data", c.garbled_data);
  take(d, "lose_first_write_answer", c.lose_first_write_answer);
  take(d, "lose_write_answers", c.lose_write_answers);
  take(d, "lose_write_requests", c.lose_write_requests);
  take(d, "store_differently", c.store_differently);
  take(d, "ignore_password_writes", c.ignore_password_writes);
  take(d, "fragment_always", c.fragment_always);
  take(d, "fragment_size", c.fragment_size);
  if (d.contains("faults")) {
    const auto& f = d.at("faults");
    take(f, "drop", c.faults.drop);
    take(f, "duplicate", c.faults.duplicate);
    take(f, "delay_ms", c.faults.delay_ms);
    take(f, "reorder", c.faults.reorder);
  }
  return c;
}

}  // namespace

std::vector<DeviceConfig> fleet(const FleetOptions& o, std::string& error) {
  DeviceConfig first = o.device;
  if (!platform::parse_dotted(o.first_address, first.address)) error = "bad --address " + o.first_address;
  if (!parse_mac(o.first_mac, first.mac)) error = "bad --mac " + o.first_mac;
  std::vector<DeviceConfig> out;
  for (int i = 0; i < o.count && error.empty(); ++i) {
    DeviceConfig d = first;
    std::uint32_t address = (first.address[0] << 24) | (first.address[1] << 16) | (first.address[2] << 8) | first.address[3];
    address += static_cast<std::uint32_t>(i);
    for (int b = 0; b < 4; ++b) d.address[b] = static_cast<std::uint8_t>(address >> (24 - 8 * b));
    std::uint64_t mac = 0;
    for (const std::uint8_t b : first.mac) mac = (mac << 8) | b;
    mac += static_cast<std::uint64_t>(i);
    for (int b = 0; b < 6; ++b) d.mac[b] = static_cast<std::uint8_t>(mac >> (40 - 8 * b));
    out.push_back(d);
  }
  return out;
}

std::vector<DeviceConfig> devices_from_json(const nlohmann::json& doc, const DeviceConfig& defaults,
                                            std::string& error) {
  std::vector<DeviceConfig> out;
  try {
    for (const auto& d : doc.at("devices")) {
      out.push_back(device_from_json(d, defaults, error));
      if (!error.empty()) break;
    }
  } catch (const nlohmann::json::exception& e) {
    error = std::string("bad configuration: ") + e.what();
  }
  return out;
}

}  // namespace kavesh::sim
