#include "cli/device_commands.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <iostream>

#include "cli/messages.h"
#include "cli/network_setup.h"
#include "cli/output.h"
#include "cli/record_view.h"
#include "cli/secrets.h"
#include "console/resources/string_table.h"
#include "envdata/env_file.h"
#include "envdata/product_models.h"
#include "operations/entry_points.h"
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
  std::string file;
  std::string mac_text;
  bool all = false;
  bool yes = false;
  int model = 0;
  std::string password_file;
  std::string new_password_file;
  int table_rows = CLI_TABLE_ROWS;
};

constexpr int STR_CONFIRM_WRITE = 144;
constexpr int STR_WRITE_FAILED = 143;

const DeviceId& mac_from(const std::string& text, MacAddress& mac) {
  parse_mac(text, mac);
  return mac;
}

CLI::Validator mac_validator() {
  return CLI::Validator(
      [](std::string& text) {
        MacAddress mac{};
        if (!parse_mac(text, mac)) return "not a hardware address like 00:11:22:33:44:55: " + text;
        if (!is_device_address(mac)) return "no device has the hardware address " + text;
        return std::string();
      },
      "MAC");
}

// The data block up to its last non-zero byte.
std::size_t last_nonzero(const Blob& blob) {
  std::size_t n = blob.size();
  while (n > 0 && blob[n - 1] == 0) --n;
  return n;
}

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

// The options every device command shares: the adapter to use and how many
// devices a search lists.
bool apply_network_options(const DeviceOptions& o, const Output& out) {
  set_device_table_capacity(o.table_rows);
  platform::Ipv4Octets address{};
  std::string error;
  if (!interface_choice(o.interface_address, address, error)) {
    out.fail({{"message", error}});
    return false;
  }
  set_interface_filter(address);
  return true;
}

int run_search(const DeviceOptions& o) {
  Output out(o.json);
  if (!apply_network_options(o, out)) return EXIT_USAGE;
  int error = 0;
  const bool show_progress = !o.json && isatty(STDERR_FILENO);
  const int result = with_progress(show_progress, [&] {
    return o.ip.empty() ? SearchAllDevices(o.port, error) : SearchDeviceByAddress(1, {}, o.ip, o.port, error);
  });
  const int left_out = say_search_notes();
  json devices = json::array();
  std::string lines;
  for (int i = 0; i < device_row_count(); ++i) {
    DeviceSummary row;
    if (copy_device_row(i, row) != 1) continue;
    devices.push_back(device_json(row));
    lines += summary_line(row) + "\n";
  }
  json doc = {{"devices", devices}, {"result", result}, {"error", error}, {"left_out", left_out}};
  if (result != 1) {
    doc["message"] = error_message(error);
    out.fail(doc);
    return EXIT_FAILED;
  }
  out.succeed(doc, lines);
  return EXIT_OK;
}

std::vector<DeviceSummary> all_rows() {
  std::vector<DeviceSummary> rows;
  for (int i = 0; i < device_row_count(); ++i) {
    DeviceSummary row;
    if (copy_device_row(i, row) == 1) rows.push_back(row);
  }
  return rows;
}

// The devices a write goes to: by hardware address, by address, or every
// device of the file's product.
int find_targets(const DeviceOptions& o, std::uint8_t product_code, std::vector<DeviceSummary>& targets, int& error) {
  MacAddress mac{};
  if (!o.mac_text.empty()) {
    if (SearchDeviceByAddress(0, mac_from(o.mac_text, mac), "", o.port, error) != 1) return -1;
    if (const DeviceSummary* row = find_device_row(mac)) targets.push_back(*row);
    return 1;
  }
  if (!o.ip.empty()) {
    if (SearchDeviceByAddress(1, {}, o.ip, o.port, error) != 1) return -1;
    for (const DeviceSummary& row : all_rows())
      if (row.list_kind == LIST_DIRECTED) targets.push_back(row);
    return 1;
  }
  if (SearchAllDevices(o.port, error) != 1) return -1;
  for (const DeviceSummary& row : all_rows()) {
    const EnvRecord* env = find_device_env(row.list_kind, row.mac, nullptr);
    if (env && static_cast<std::uint8_t>(env->product_id) == product_code) targets.push_back(row);
  }
  return 1;
}

json write_outcome(const DeviceSummary& row, int result, int error) {
  const std::string message = result == 1 ? text_of(STR_WRITE_DONE) : error_message(error);
  return {{"mac", mac_text(row.mac)}, {"result", result}, {"error", error}, {"message", message}};
}

int run_write(const DeviceOptions& o) {
  Output out(o.json);
  if (!apply_network_options(o, out)) return EXIT_USAGE;
  auto file = std::make_unique<EnvFile>();
  if (read_env_file(o.file, *file) != ENV_FILE_OK) {
    out.fail({{"result", file->result}, {"message", reader_message(*file, o.file)}});
    return EXIT_FAILED;
  }
  if (!o.yes) {
    if (!on_terminal()) {
      out.fail({{"message", "--yes is needed when there is no terminal to confirm the write"}});
      return EXIT_USAGE;
    }
    if (!confirm(text_of(STR_CONFIRM_WRITE))) return EXIT_FAILED;
  }
  std::vector<DeviceSummary> targets;
  int error = 0;
  const bool show_progress = !o.json && isatty(STDERR_FILENO);
  const int found = with_progress(show_progress, [&] { return find_targets(o, file->product_code, targets, error); });
  const int left_out = say_search_notes();
  if (found != 1) {
    out.fail({{"result", -1}, {"error", error}, {"message", error_message(error)}});
    return EXIT_FAILED;
  }
  json writes = json::array();
  std::string text;
  // Devices that answered but could not be listed were not written: a fleet
  // written in part is never a success.
  bool all_written = !targets.empty() && left_out == 0;
  for (const DeviceSummary& row : targets) {
    int write_error = 0;
    const int result = SendEnvironmentData(row.list_kind, row.mac, file->product_code, file->data.data(),
                                           static_cast<int>(file->data_length), row.sender_port, write_error);
    writes.push_back(write_outcome(row, result, write_error));
    all_written = all_written && result == 1;
    const std::string line = summary_line(row) + ": " + writes.back()["message"].get<std::string>() +
                             (result == 1 ? "" : " " + text_of(STR_WRITE_FAILED));
    if (show_progress) std::cerr << line << "\n";
    text += line + "\n";
  }
  if (targets.empty()) text = text_of(145) + "\n";
  const json doc = {{"file", {{"product_code", file->product_code}, {"model", model_name(file->product_code)},
                              {"data_length", file->data_length}}},
                    {"writes", writes},
                    {"left_out", left_out}};
  if (o.json) std::cout << to_json_text(doc) << "\n";
  else (all_written ? std::cout : std::cerr) << text;
  return all_written ? EXIT_OK : EXIT_FAILED;
}

// The other operations work on a device found by its hardware address.
int with_device(const DeviceOptions& o, const Output& out, MacAddress& mac) {
  if (!apply_network_options(o, out)) return EXIT_USAGE;
  int error = 0;
  const int found = SearchDeviceByAddress(0, mac_from(o.mac_text, mac), "", o.port, error);
  say_search_notes();
  if (found != 1) {
    out.fail({{"result", -1}, {"error", error}, {"message", error_message(error)}});
    return EXIT_FAILED;
  }
  return EXIT_OK;
}

int report(const Output& out, int result, int error) {
  const std::string message = result == 1 ? text_of(STR_WRITE_DONE) : error_message(error);
  const json doc = {{"result", result}, {"error", error}, {"message", message}};
  if (result != 1) return out.fail(doc), EXIT_FAILED;
  out.succeed(doc, message + "\n");
  return EXIT_OK;
}

std::optional<std::string> password_or_report(const std::string& file, const std::string& prompt, const Output& out) {
  std::string error;
  auto password = read_password(file, prompt, error);
  if (!password) out.fail({{"message", error}});
  return password;
}

int run_store_record(const DeviceOptions& o) {
  Output out(o.json);
  const auto password = password_or_report(o.password_file, "Device password (empty for none): ", out);
  if (!password) return EXIT_FAILED;
  MacAddress mac{};
  if (const int status = with_device(o, out, mac); status != EXIT_OK) return status;
  int error = 0;
  const int result = StoreDeviceRecord(mac, password->c_str(), o.port, error);
  return report(out, result, error);
}

int run_factory_defaults(const DeviceOptions& o) {
  Output out(o.json);
  MacAddress mac{};
  if (const int status = with_device(o, out, mac); status != EXIT_OK) return status;
  int error = 0;
  const int result = WriteFactoryDefaults(mac, o.model, o.port, error);
  return report(out, result, error);
}

int run_set_passwords(const DeviceOptions& o) {
  Output out(o.json);
  const auto current = password_or_report(o.password_file, "Password in force (empty for none): ", out);
  if (!current) return EXIT_FAILED;
  const auto next = password_or_report(o.new_password_file, "New password (empty for none): ", out);
  if (!next) return EXIT_FAILED;
  MacAddress mac{};
  if (const int status = with_device(o, out, mac); status != EXIT_OK) return status;
  int error = 0;
  const int result = WritePasswords(mac, current->c_str(), next->c_str(), o.port, error);
  return report(out, result, error);
}

template <std::size_t N>
json rows_hex(const std::array<Field<N>, TABLE_ROWS>& table, int count) {
  json rows = json::array();
  for (int i = 0; i < std::clamp(count, 0, TABLE_ROWS); ++i) rows.push_back(hex_text(table[i]));
  return rows;
}

int run_read_data(const DeviceOptions& o) {
  Output out(o.json);
  MacAddress mac{};
  if (const int status = with_device(o, out, mac); status != EXIT_OK) return status;
  int error = 0;
  const int result = ReadDeviceData(mac, o.port, error);
  const DeviceDataArea& area = device_data_area();
  json doc = {{"result", result},
              {"error", error},
              {"blob", hex_text(Bytes(area.blob).first(last_nonzero(area.blob)))},
              {"table49", rows_hex(area.table49, area.table49_count)},
              {"table51", rows_hex(area.table51, area.table51_count)}};
  if (result != 1) {
    doc["message"] = error_message(error);
    out.fail(doc);
    return EXIT_FAILED;
  }
  out.succeed(doc, "Data block: " + std::to_string(last_nonzero(area.blob)) + " bytes\nRows of table 49: " +
                       std::to_string(area.table49_count) + "\nRows of table 51: " +
                       std::to_string(area.table51_count) + "\n");
  return EXIT_OK;
}

}  // namespace

void add_device_commands(CLI::App& app, std::function<int()>& run) {
  add_interfaces_command(app, run);
  auto options = std::make_shared<DeviceOptions>();
  auto common = [options](CLI::App* command) {
    command->add_option("--port", options->port, "Destination UDP port (0 or absent: the default ports)")
        ->check(CLI::Range(0, 65535));
    command->add_option("--interface", options->interface_address,
                        "Use only this local adapter: its name (such as eth1) or its address");
    command->add_flag("--json", options->json, "Print one JSON document");
    command->add_option("--table-rows", options->table_rows, "Devices a search lists at most (more are counted)")
        ->check(CLI::Range(1, 65536));
  };
  CLI::App* search = app.add_subcommand("search", "Find devices: every device by broadcast, or one by --ip");
  search->add_option("--ip", options->ip, "IPv4 address or host name of the one device to find");
  common(search);
  search->callback([&run, options] { run = [options] { return run_search(*options); }; });

  auto bind = [&run, options](CLI::App* command, int (*action)(const DeviceOptions&)) {
    command->callback([&run, options, action] { run = [options, action] { return action(*options); }; });
  };
  auto mac_option = [options](CLI::App* command) {
    command->add_option("--mac", options->mac_text, "Hardware address of the device, 00:11:22:33:44:55")
        ->required()
        ->check(mac_validator());
  };

  CLI::App* write = app.add_subcommand("write", "Write an environment file into devices");
  write->add_option("FILE", options->file, "A .kfg or .bin file")->required();
  auto* by_mac = write->add_option("--mac", options->mac_text, "The device with this hardware address")
                     ->check(mac_validator());
  auto* by_ip = write->add_option("--ip", options->ip, "The device at this IPv4 address or host name");
  auto* every = write->add_flag("--all", options->all, "Every device of the file's product");
  by_mac->excludes(by_ip)->excludes(every);
  by_ip->excludes(every);
  write->add_flag("--yes", options->yes, "Write without asking");
  common(write);
  write->callback([&run, options] {
    if (options->mac_text.empty() && options->ip.empty() && !options->all)
      throw CLI::RequiredError("one of --mac, --ip or --all");
    run = [options] { return run_write(*options); };
  });

  CLI::App* store = app.add_subcommand("store-record", "Write a device's own record back to it, with its password");
  mac_option(store);
  store->add_option("--password-file", options->password_file, "File whose first line is the device password");
  common(store);
  bind(store, &run_store_record);

  CLI::App* defaults = app.add_subcommand("factory-defaults", "Write a model's factory defaults into a device");
  mac_option(defaults);
  defaults->add_option("--model", options->model, "Model code (for example 32)")->required();
  common(defaults);
  bind(defaults, &run_factory_defaults);

  CLI::App* passwords = app.add_subcommand("set-passwords", "Write a device's two password slots");
  mac_option(passwords);
  passwords->add_option("--password-file", options->password_file, "File with the password in force");
  passwords->add_option("--new-password-file", options->new_password_file, "File with the new password");
  common(passwords);
  bind(passwords, &run_set_passwords);

  CLI::App* data = app.add_subcommand("read-data", "Read a device's data block and rows");
  mac_option(data);
  common(data);
  bind(data, &run_read_data);
}

}  // namespace kavesh::cli
