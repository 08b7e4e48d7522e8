#include "cli/device_commands.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <iostream>

#include "cli/messages.h"
#include "cli/output.h"
#include "cli/record_view.h"
#include "protocol/device_table.h"
#include "protocol/discovery.h"

namespace kavesh::cli {
namespace {

using nlohmann::json;

struct DeviceOptions {
  std::string ip;
  int port = 0;
  std::string interface_address;
  bool json = false;
};

// Runs a library call on a worker while a terminal sees that something is happening.
int with_progress(bool show, const std::function<int()>& call) {
  if (!show) return call();
  auto pending = std::async(std::launch::async, call);
  while (pending.wait_for(std::chrono::milliseconds(250)) != std::future_status::ready) std::cerr << '.' << std::flush;
  std::cerr << '\n';
  return pending.get();
}

json capability_list(const DeviceEntry& entry) {
  json bits = json::array();
  for (int i = 0; i < CAPABILITY_COUNT; ++i)
    if (entry.capability_flags[i]) bits.push_back(i);
  return bits;
}

json device_json(const DeviceSummary& row) {
  json device = {{"mac", mac_text(row.mac)},           {"host", std::string(row.host.data())},
                 {"model", std::string(row.model_label.data())}, {"comment", std::string(row.comment.data())},
                 {"list_kind", row.list_kind},           {"sender_port", row.sender_port}};
  if (const DeviceEntry* entry = find_device_entry(row.list_kind, row.mac)) {
    const EnvRecord& env = entry->env;
    device["family_id"] = env.family_id;
    device["product_id"] = env.product_id;
    device["firmware"] = std::to_string(env.fw_major) + "." + std::to_string(env.fw_minor_patch >> 8) + "." +
                         std::to_string(env.fw_minor_patch & 0xFF);
    device["enciphered"] = entry->enciphered == 1;
    device["capabilities"] = capability_list(*entry);
    device["parse_result"] = entry->parse_result;
  }
  return device;
}

bool apply_interface_filter(const DeviceOptions& o, const Output& out) {
  platform::Ipv4Octets address{};
  if (!o.interface_address.empty() && !platform::parse_dotted(o.interface_address, address)) {
    out.fail({{"message", "--interface wants a dotted IPv4 address, not " + o.interface_address}});
    return false;
  }
  set_interface_filter(address);
  return true;
}

int run_search(const DeviceOptions& o) {
  Output out(o.json);
  if (!apply_interface_filter(o, out)) return EXIT_USAGE;
  int error = 0;
  const bool show_progress = !o.json && isatty(STDERR_FILENO);
  const int result = with_progress(show_progress, [&] {
    return o.ip.empty() ? SearchAllDevices(o.port, error) : SearchDeviceByAddress(1, {}, o.ip, o.port, error);
  });
  json devices = json::array();
  std::string lines;
  for (int i = 0; i < device_row_count(); ++i) {
    DeviceSummary row;
    if (copy_device_row(i, row) != 1) continue;
    devices.push_back(device_json(row));
    lines += summary_line(row) + "\n";
  }
  json doc = {{"devices", devices}, {"result", result}, {"error", error}};
  if (result != 1) {
    doc["message"] = error_message(error);
    out.fail(doc);
    return EXIT_FAILED;
  }
  out.succeed(doc, lines);
  return EXIT_OK;
}

}  // namespace

void add_device_commands(CLI::App& app, std::function<int()>& run) {
  auto options = std::make_shared<DeviceOptions>();
  CLI::App* search = app.add_subcommand("search", "Find devices: every device by broadcast, or one by --ip");
  search->add_option("--ip", options->ip, "IPv4 address or host name of the one device to find");
  search->add_option("--port", options->port, "Destination UDP port (0 or absent: the default ports)")
      ->check(CLI::Range(0, 65535));
  search->add_option("--interface", options->interface_address, "Use only the local interface with this address");
  search->add_flag("--json", options->json, "Print one JSON document");
  search->callback([&run, options] { run = [options] { return run_search(*options); }; });
}

}  // namespace kavesh::cli
