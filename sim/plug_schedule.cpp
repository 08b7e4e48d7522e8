#include "sim/plug_schedule.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <sstream>

#include "kavesh/device_summary.h"
#include "kavesh/files.h"
#include "kavesh/system_error.h"

namespace kavesh::sim {
namespace {

// A script is a person's list of moments; anything longer is not one.
constexpr std::uint64_t SCRIPT_LIMIT = 1 << 20;

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line.substr(0, line.find('#')));
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

bool parse_milliseconds(const std::string& text, std::chrono::milliseconds& out) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  out = std::chrono::milliseconds(value);
  return true;
}

// The steps of one line (none for a blank or comment line), or why it does not read.
std::string read_line(const std::string& line, const std::vector<DeviceConfig>& fleet, std::vector<PlugStep>& steps) {
  const std::vector<std::string> words = words_of(line);
  if (words.empty()) return {};
  if (words.size() != 3)
    return std::string(words.size() < 3 ? "too few" : "too many") + " fields (MS appear|disappear MAC)";
  std::chrono::milliseconds at{};
  if (!parse_milliseconds(words[0], at)) return "the time is not a whole number of milliseconds up to 4294967295";
  if (words[1] != "appear" && words[1] != "disappear") return "the second field is neither appear nor disappear";
  MacAddress mac{};
  if (!parse_mac(words[2], mac)) return "the third field is not a hardware address";
  const std::size_t before = steps.size();
  for (std::size_t i = 0; i < fleet.size(); ++i)
    if (fleet[i].mac == mac) steps.push_back({at, static_cast<int>(i), words[1] == "appear"});
  return steps.size() > before ? std::string() : "no device of the fleet has the hardware address " + mac_text(mac);
}

}  // namespace

PlugSchedule plug_every(std::size_t fleet_size, std::chrono::milliseconds every, std::size_t at_once) {
  PlugSchedule schedule{std::vector<bool>(fleet_size, false), {}};
  for (std::size_t i = 0; i < fleet_size; ++i)
    schedule.steps.push_back({every * static_cast<std::int64_t>(i / at_once + 1), static_cast<int>(i), true});
  return schedule;
}

PlugSchedule plug_script(const std::string& text, const std::string& name, const std::vector<DeviceConfig>& fleet,
                         std::string& error) {
  PlugSchedule schedule{std::vector<bool>(fleet.size(), true), {}};
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; error.empty() && std::getline(lines, line);) {
    ++number;
    if (const std::string why = read_line(line, fleet, schedule.steps); !why.empty())
      error = name + ":" + std::to_string(number) + ": " + why;
  }
  std::stable_sort(schedule.steps.begin(), schedule.steps.end(),
                   [](const PlugStep& a, const PlugStep& b) { return a.at < b.at; });
  // A device's first step tells where it is before: an appearance, off the cable.
  std::vector<bool> named(fleet.size(), false);
  for (const PlugStep& step : schedule.steps) {
    if (named[step.device]) continue;
    named[step.device] = true;
    schedule.present_at_start[step.device] = !step.present;
  }
  return schedule;
}

PlugSchedule plug_script_file(const std::string& path, const std::vector<DeviceConfig>& fleet, std::string& error) {
  std::string text;
  if (const int code = platform::read_small_file(path, SCRIPT_LIMIT, text); code != 0) {
    error = path + ": " + (code == EFBIG ? "longer than a mebibyte" : platform::format_system_error(code));
    return {};
  }
  return plug_script(text, path, fleet, error);
}

}  // namespace kavesh::sim
