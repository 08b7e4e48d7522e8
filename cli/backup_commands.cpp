// kavesh-cli show and backup: what a device holds, as its search answer
// carries it, shown decoded or kept as a .kfg file that write can put into
// another device of the same product.
#include "cli/backup_commands.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include "cli/file_commands.h"
#include "cli/messages.h"
#include "cli/record_view.h"
#include "envdata/env_file.h"
#include "envdata/env_reader.h"
#include "envdata/product_models.h"
#include "platform/system_error.h"

namespace kavesh::cli {
namespace {

using nlohmann::json;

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
          {"parse_result", d.parse_result},
          {"block_length", d.payload.size()},
          {"record", record_summary(d.env)}};
}

std::string device_view_text(const json& view) {
  std::string bits;
  for (const json& bit : view["capabilities"]) bits += " " + std::to_string(bit.get<int>());
  return "Device:       " + view["mac"].get<std::string>() + "\nSender:       " +
         view["sender"]["address"].get<std::string>() + ":" + std::to_string(view["sender"]["port"].get<int>()) +
         "\nModel:        " + view["model"].get<std::string>() +
         "\nFirmware:     " + view["firmware"].get<std::string>() +
         "\nEnciphered:   " + (view["enciphered"].get<bool>() ? "yes" : "no") + "\nCapabilities:" +
         (bits.empty() ? " none" : bits) + "\n" + record_summary_text(view["record"]);
}

// Finds the devices the options name; on failure reports it and returns false.
bool devices_or_report(const DeviceOptions& o, const Output& out, std::vector<DeviceSummary>& found) {
  if (!apply_network_options(o, out)) return false;
  int error = 0;
  const int result = with_progress(show_progress(o), [&] { return find_devices(o, std::nullopt, found, error); });
  say_search_notes();
  if (result != 1) {
    out.fail({{"result", -1}, {"error", error}, {"message", error_message(error)}});
    return false;
  }
  if (found.empty()) {
    out.fail({{"result", -1}, {"message", "No device answered."}});
    return false;
  }
  return true;
}

int run_show(const DeviceOptions& o) {
  Output out(o.json);
  std::vector<DeviceSummary> found;
  if (!devices_or_report(o, out, found)) return EXIT_FAILED;
  auto details = std::make_unique<DeviceDetails>();
  if (!process_library().details(found.front(), *details))
    return out.fail({{"result", -1}, {"message", "the device is no longer listed"}}), EXIT_FAILED;
  const json view = device_view(found.front(), *details);
  out.succeed(view, device_view_text(view));
  return EXIT_OK;
}

// "001a2bff0001.kfg": the hardware address without separators.
std::string backup_name(const MacAddress& mac) {
  std::string name = mac_text(mac);
  std::erase(name, ':');
  return name + ".kfg";
}

// The device's block as a .kfg file at `path`: 0, or why not. A block the
// file reader would refuse is not written; what was written is read back.
std::string back_up(const DeviceDetails& d, const std::string& path) {
  if (d.payload.empty()) return "the device's answer carried no environment block";
  if (d.parse_result != 1) return "the device's environment block cannot be read; a file of it would be refused";
  auto file = std::make_unique<EnvFile>();
  if (d.payload.size() > file->data.size()) return "the device's environment block is too long for a file";
  std::copy(d.payload.begin(), d.payload.end(), file->data.begin());
  file->data_length = static_cast<std::uint32_t>(d.payload.size());
  file->product_code = static_cast<std::uint8_t>(d.env.product_id);
  if (const int error = write_kfg_file(path, *file, local_now()); error != 0)
    return "cannot write " + path + ": " + platform::format_system_error(error);
  auto again = std::make_unique<EnvFile>();
  if (read_env_file(path, *again) != ENV_FILE_OK || !std::ranges::equal(again->block(), file->block())) {
    std::remove(path.c_str());
    return "the file written could not be read back as it was meant; it was removed";
  }
  return {};
}

int run_backup(const DeviceOptions& o) {
  Output out(o.json);
  std::vector<DeviceSummary> found;
  if (!devices_or_report(o, out, found)) return EXIT_FAILED;
  json backups = json::array();
  std::string text;
  bool all_kept = true;
  auto details = std::make_unique<DeviceDetails>();
  for (const DeviceSummary& row : found) {
    const std::string path = !o.output_file.empty() ? o.output_file : o.output_dir + "/" + backup_name(row.mac);
    const std::string problem =
        process_library().details(row, *details) ? back_up(*details, path) : "the device is no longer listed";
    all_kept = all_kept && problem.empty();
    backups.push_back({{"mac", mac_text(row.mac)},
                       {"file", path},
                       {"product_code", details->env.product_id},
                       {"result", problem.empty() ? 0 : -1},
                       {"message", problem.empty() ? "kept" : problem}});
    text += summary_line(row) + ": " + (problem.empty() ? path : problem) + "\n";
  }
  const json doc = {{"backups", backups}};
  if (o.json) std::cout << to_json_text(doc) << "\n";
  else std::cout << text;
  return all_kept ? EXIT_OK : EXIT_FAILED;
}

}  // namespace

void add_backup_commands(CLI::App& app, std::function<int()>& run, const std::shared_ptr<DeviceOptions>& options,
                         const std::function<void(CLI::App*)>& common) {
  auto selection = [options](CLI::App* command, bool all_allowed) {
    command->add_option("--mac", options->mac_text, "The device with this hardware address")->check(mac_validator());
    command->add_option("--ip", options->ip, "The device at this IPv4 address or host name");
    if (all_allowed) command->add_flag("--all", options->all, "Every device that answers");
  };
  // One way of naming the devices, exactly.
  auto check_selection = [options](bool all_allowed) {
    const int ways = !options->mac_text.empty() + !options->ip.empty() + options->all;
    if (ways != 1)
      throw CLI::ValidationError(all_allowed ? "give one of --mac, --ip and --all" : "give one of --mac and --ip");
  };

  CLI::App* show = app.add_subcommand("show", "Show a device's environment as its search answer carries it");
  selection(show, false);
  common(show);
  show->callback([&run, options, check_selection] {
    check_selection(false);
    run = [options] { return run_show(*options); };
  });

  CLI::App* backup = app.add_subcommand(
      "backup", "Keep devices' environments as .kfg files (named by hardware address) that write can put back");
  selection(backup, true);
  auto* output = backup->add_option("-o,--output", options->output_file, "The .kfg file (one device only)");
  backup->add_option("-d,--directory", options->output_dir, "Where the files go (default: here)")
      ->excludes(output)
      ->check(CLI::ExistingDirectory);
  common(backup);
  backup->callback([&run, options, check_selection] {
    check_selection(true);
    if (!options->output_file.empty() && options->all)
      throw CLI::ValidationError("--output", "names one file; with --all use --directory");
    run = [options] { return run_backup(*options); };
  });
}

}  // namespace kavesh::cli
