// kavesh-sim: simulated Orvix device servers that answer the management
// protocol on UDP, for trying the tool without hardware.
#include <CLI/CLI.hpp>
#include <csignal>
#include <fstream>
#include <iostream>

#include "kavesh/device_summary.h"
#include "kavesh/files.h"
#include "kavesh/key_base.h"
#include "kavesh/process.h"
#include "platform/net.h"
#include "kavesh/system_error.h"
#include "sim/plug_schedule.h"
#include "sim/sim_config.h"
#include "sim/sim_network.h"
#include "strings/program_version.h"

namespace {

std::atomic<bool> stop_requested{false};

void request_stop(int) { stop_requested = true; }

// A device whose environment was written before a restart takes it up again.
void resume_persisted(kavesh::sim::DeviceConfig& d, const std::string& dir) {
  if (dir.empty()) return;
  char name[32];
  std::snprintf(name, sizeof name, "/%02x%02x%02x%02x%02x%02x.bin", d.mac[0], d.mac[1], d.mac[2], d.mac[3], d.mac[4],
                d.mac[5]);
  if (std::ifstream(dir + name).good()) d.environment_file = dir + name;
}

// The first line of a small secret file (a password, the key base), kept out
// of the command line where every user of the machine can read it.
bool read_first_line(const std::string& path, std::string& out, std::string& error) {
  std::string text;
  if (const int code = kavesh::platform::read_small_file(path, 256, text); code != 0)
    return error = path + ": " + kavesh::platform::format_system_error(code), false;
  out = text.substr(0, text.find_first_of("\r\n"));
  return true;
}

struct PlugOptions {
  unsigned every_ms = 0;  // 0: no line plugging devices in
  std::size_t at_once = 1;
  std::string script;
};

kavesh::sim::PlugSchedule plug_schedule(const PlugOptions& plug, const std::vector<kavesh::sim::DeviceConfig>& fleet,
                                        std::string& error) {
  if (plug.every_ms > 0)
    return kavesh::sim::plug_every(fleet.size(), std::chrono::milliseconds(plug.every_ms), plug.at_once);
  if (!plug.script.empty()) return kavesh::sim::plug_script_file(plug.script, fleet, error);
  return {};
}

// Help that fits a terminal's HELP_COLUMNS: descriptions start in the
// formatter's column and fold before the edge.
class FoldingFormatter : public CLI::Formatter {
 public:
  std::string make_option_desc(const CLI::Option* option) const override {
    return kavesh::fold_text(option->get_description(), kavesh::HELP_COLUMNS - get_column_width());
  }
  std::string make_description(const CLI::App* app) const override {
    return kavesh::fold_text(CLI::Formatter::make_description(app), kavesh::HELP_COLUMNS);
  }
};

// Usage errors as the manual says: status 2, the program named as it is,
// never by the path it was started by.
constexpr int EXIT_USAGE = 2;

int parse_arguments(CLI::App& app, int argc, char** argv) {
  app.formatter(std::make_shared<FoldingFormatter>());
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return "kavesh-sim: " + kavesh::quoted_text(e.what()) + "\n";
  });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : EXIT_USAGE;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kavesh::sim;
  CLI::App app{
      "kavesh-sim: simulated device servers. Each device answers searches, environment writes, password writes "
      "and data reads from its own IPv4 address; broadcasts are heard on a wildcard socket per served port.\n"
      "A write is checked as a device does: result 1 for a block that does not decipher, check or parse, 3 for "
      "another product, 2 when the device has a password and item 6/0 differs. A password write takes slot 0 as "
      "the password in force and slot 1 as the new one. Answers report the password state in item 6/0 of the "
      "environment: eight '*' while a password is in force, empty otherwise; never the password itself.",
      "kavesh-sim"};
  app.set_version_flag("--version", kavesh::program_name_and_version("kavesh-sim"));
  FleetOptions fleet_options;
  DeviceConfig& d = fleet_options.device;
  std::string config_file, key_base;
  NetworkOptions network;
  bool quiet = false;
  int forced_result = -1;
  app.add_option("--config", config_file, "JSON file: {\"devices\":[{\"mac\":..., \"address\":..., ...}]}");
  app.add_option("--count", fleet_options.count, "Number of devices when no --config is given")->check(CLI::Range(1, 4096));
  app.add_option("--address", fleet_options.first_address, "IPv4 address of the first device (the next count up)");
  app.add_option("--mac", fleet_options.first_mac, "Hardware address of the first device");
  app.add_option("--model", d.model, "Model code whose factory defaults the devices hold");
  app.add_option("--firmware", d.firmware, "Firmware version: MAJOR MINOR PATCH")->expected(3);
  app.add_option("--capabilities", d.capabilities, "Capability bits reported with info code 195")->delimiter(',');
  app.add_flag("!--plain", d.enciphered, "Answer in clear instead of enciphered");
  auto* password = app.add_option("--password", d.password, "Password the devices check (4 to 8 characters)");
  std::string password_file, key_base_file;
  app.add_option("--password-file", password_file, "File whose first line is the password the devices check")
      ->excludes(password);
  app.add_option("--comment", d.comment, "Comment in the devices' environment");
  app.add_option("--environment", d.environment_file, "A .bin or .kfg file as the devices' environment");
  app.add_option("--ports", d.ports, "UDP ports the devices serve (default 50005, 50007 for multi-port models)")
      ->delimiter(',');
  app.add_option("--result", forced_result, "Answer every write with this result byte")->check(CLI::Range(0, 255));
  app.add_flag("--silent", d.silent, "Never answer");
  app.add_flag("--silent-from-write", d.silent_from_write,
               "Answer until the first write request comes, then nothing more, that request neither acted on nor "
               "answered (a device switched off as it was written)");
  app.add_flag("--answer-all", d.answer_all, "Answer requests meant for other devices too (a misbehaving device)");
  app.add_flag("--reply-broadcast", d.reply_broadcast,
               "Send every answer to 255.255.255.255 from the device port, as a device on a foreign subnet "
               "(no route back to the asker) does");
  app.add_flag("--lose-first-write-answer", d.lose_first_write_answer,
               "Act on the first copy of every write request but lose its answer (the tool sends each twice)");
  app.add_option("--lose-write-answers", d.lose_write_answers,
                 "Act on the first N write requests but never answer them (the tool sees no answer)")
      ->check(CLI::Range(0, 1000000));
  app.add_option("--lose-write-requests", d.lose_write_requests,
                 "Lose the first N write requests on the way in: neither acted on nor answered")
      ->check(CLI::Range(0, 1000000));
  app.add_flag("--store-differently", d.store_differently,
               "Keep a written environment with the comment's first character changed (a faulty device)");
  app.add_flag("--ignore-password-writes", d.ignore_password_writes,
               "Answer password writes with success and keep the password as it was (a device that lies)");
  app.add_flag("--slots-as-stored", d.slots_as_stored,
               "Report the password slots as the last password write sent them, instead of a marker of the "
               "password in force");
  app.add_flag("--garbled-data", d.garbled_data, "Answer data reads with a block whose last item's check is wrong");
  app.add_flag("--fragment-always", d.fragment_always, "Fragment every answer (devices with capability 6)");
  app.add_option("--fragment-size", d.fragment_size, "Payload bytes per answer fragment")->check(CLI::Range(1, 9968));
  app.add_option("--drop", d.faults.drop, "Share of answer datagrams lost (0 to 1)")->check(CLI::Range(0.0, 1.0));
  app.add_option("--duplicate", d.faults.duplicate, "Share of answer datagrams sent twice")->check(CLI::Range(0.0, 1.0));
  app.add_option("--delay-ms", d.faults.delay_ms, "Delay of every answer");
  app.add_flag("--reorder", d.faults.reorder, "Send the fragments of an answer last first");
  app.add_option("--seed", network.seed, "Seed of the fault injection");
  app.add_option("--persist", network.persist_dir, "Keep written environments in this directory across restarts");
  auto* key_base_option =
      app.add_option("--key-base", key_base, "Key base, 28 hex digits (default: KAVESH_KEY_BASE or the build setting)");
  app.add_option("--key-base-file", key_base_file, "File whose first line is the key base")->excludes(key_base_option);
  PlugOptions plug;
  auto* plug_every_option =
      app.add_option("--plug-every", plug.every_ms,
                     "Start with the devices off the cable and plug them in one after another in fleet order, "
                     "the first this many milliseconds after the simulator is ready, the next as long after")
          ->check(CLI::Range(1u, 86400000u));
  app.add_option("--plug-at-once", plug.at_once, "Devices plugged in together at each step of --plug-every (default 1)")
      ->check(CLI::Range(1, 1000000))
      ->needs(plug_every_option);
  app.add_option("--plug-script", plug.script,
                 "File of lines 'MS appear MAC' and 'MS disappear MAC', MS milliseconds after the simulator is "
                 "ready ('#' starts a comment): a device whose first line is appear is off the cable until then, "
                 "the others are on it from the start. An unplugged device hears and answers nothing, and keeps "
                 "what was written to it")
      ->excludes(plug_every_option);
  app.add_flag("--quiet", quiet, "Do not log requests, nor devices plugged in and unplugged");
  app.add_flag("--log-bytes", network.log_bytes, "Log each request's bytes in hex as well")->excludes("--quiet");
  if (const int status = parse_arguments(app, argc, argv); status >= 0) return status;
  network.log = !quiet;
  if (forced_result >= 0) d.forced_result = forced_result;
  std::string file_error;
  if ((!password_file.empty() && !read_first_line(password_file, d.password, file_error)) ||
      (!key_base_file.empty() && !read_first_line(key_base_file, key_base, file_error)))
    return std::cerr << "kavesh-sim: " << file_error << "\n", EXIT_USAGE;

  const std::string key_error = key_base.empty() ? kavesh::configure_key_base() : kavesh::configure_key_base(key_base);
  if (!key_error.empty()) return std::cerr << "kavesh-sim: " << key_error << "\n", EXIT_USAGE;

  std::string error;
  std::vector<DeviceConfig> configs;
  if (config_file.empty()) {
    configs = fleet(fleet_options, error);
  } else {
    std::ifstream in(config_file);
    const auto doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded()) error = "cannot read the configuration " + config_file;
    else configs = devices_from_json(doc, d, error);
  }
  std::vector<SimDevice> devices;
  for (DeviceConfig& config : configs) {
    if (!error.empty()) break;
    resume_persisted(config, network.persist_dir);
    if (auto device = SimDevice::create(config, error)) devices.push_back(std::move(*device));
  }
  PlugSchedule schedule;
  if (error.empty()) schedule = plug_schedule(plug, configs, error);
  if (!error.empty()) return std::cerr << "kavesh-sim: " << error << "\n", EXIT_USAGE;

  if (const int error_code = kavesh::platform::start_socket_library(); error_code != 0)
    return std::cerr << "kavesh-sim: " << kavesh::platform::format_system_error(error_code) << "\n", 1;
  kavesh::platform::allow_most_open_files();
  SimNetwork sim(std::move(devices), network, schedule);
  if (const std::string open_error = sim.open(); !open_error.empty())
    return std::cerr << "kavesh-sim: " << open_error << "\n", 1;
  std::signal(SIGINT, request_stop);
  std::signal(SIGTERM, request_stop);
  std::cout << "kavesh-sim: ready with " << configs.size() << " device(s)" << std::endl;
  sim.run(stop_requested);
  return 0;
}
