#pragma once
// The simulator's fleet, from a JSON file and from command-line flags.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/sim_device.h"

namespace kavesh::sim {

struct FleetOptions {
  int count = 1;
  std::string first_address = "127.0.0.10";
  std::string first_mac = "02:00:00:00:00:01";
  DeviceConfig device;  // every generated device starts from this
};

// Devices `count` in a row: addresses and hardware addresses counting up.
std::vector<DeviceConfig> fleet(const FleetOptions& options, std::string& error);

// Devices of a JSON document: {"devices":[{...}, ...]}; fields as DeviceConfig,
// "mac" and "address" as text, faults under "faults".
std::vector<DeviceConfig> devices_from_json(const nlohmann::json& doc, const DeviceConfig& defaults,
                                            std::string& error);


}  // namespace kavesh::sim
