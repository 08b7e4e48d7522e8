#pragma once
// When the fleet's devices are on the cable: a production line plugs units
// in one after another (--plug-every), or a script plugs and unplugs them
// (--plug-script). Times count from the moment the simulator is ready.

#include <chrono>
#include <string>
#include <vector>

#include "sim/sim_device.h"

namespace kavesh::sim {

struct PlugStep {
  std::chrono::milliseconds at;
  int device;  // its place in the fleet
  bool present;
};

struct PlugSchedule {
  std::vector<bool> present_at_start;  // one per device of the fleet; empty: every device
  std::vector<PlugStep> steps;         // in time order; steps of one moment in the order given
};

// None at start; the first `at_once` devices of the fleet appear after
// `every`, the next `at_once` after twice that, and so on.
PlugSchedule plug_every(std::size_t fleet_size, std::chrono::milliseconds every, std::size_t at_once);

// The lines of a script, "MS appear MAC" or "MS disappear MAC", blank lines
// and '#' comments besides. A device whose first step (in time order) is an
// appearance is absent until then; the others are present from the start.
// An error "NAME:LINE: why" for a line that does not read or names no device
// of the fleet.
PlugSchedule plug_script(const std::string& text, const std::string& name, const std::vector<DeviceConfig>& fleet,
                         std::string& error);

// The script file read as plug_script reads its text: at most a mebibyte.
PlugSchedule plug_script_file(const std::string& path, const std::vector<DeviceConfig>& fleet, std::string& error);

}  // namespace kavesh::sim
