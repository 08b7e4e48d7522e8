// kavesh-cli write: a file's environment into one device, or into every
// device of the file's product, pinned by --targets or --expect.
#include <algorithm>
#include <cerrno>
#include <iostream>
#include <memory>
#include <map>
#include <set>

#include "cli/device_options.h"
#include "cli/line_writes.h"
#include "cli/record_commands.h"
#include "kavesh/process.h"
#include "cli/messages.h"
#include "cli/secrets.h"
#include "kavesh/env_file.h"
#include "kavesh/env_reader.h"
#include "kavesh/product_models.h"
#include "kavesh/device_library.h"
#include "kavesh/files.h"
#include "kavesh/net.h"
#include "production/device_values.h"
#include "production/verify.h"
#include "strings/string_table.h"

namespace kavesh::cli {
namespace {

using nlohmann::json;

// Lines shown in the confirmation of a write to several devices.
constexpr std::size_t CONFIRMATION_LINES = 10;

// A targets file is a list of a line's devices, not a large file.
constexpr std::uint64_t TARGETS_LIMIT = 4 << 20;

// The lines of a text, each without its line end (LF, CRLF or CR).
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= text.size(); ++at) {
    if (at < text.size() && text[at] != '\n' && text[at] != '\r') continue;
    lines.push_back(text.substr(start, at - start));
    if (at + 1 < text.size() && text[at] == '\r' && text[at + 1] == '\n') ++at;
    start = at + 1;
  }
  return lines;
}

// The hardware addresses of a --targets file: one a line (LF, CRLF or CR);
// blank lines, a byte-order mark and everything from a '#' on are skipped.
// False with the line's number otherwise.
bool read_targets(const std::string& path, std::set<MacAddress>& out, std::string& error) {
  std::string text;
  if (const int code = platform::read_small_file(path, TARGETS_LIMIT, text); code != 0)
    return error = "cannot read the targets file " + quoted_text(path) + ": " +
                   (code == EFBIG ? std::string("larger than 4 MiB") : file_problem(code)), false;
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  const std::vector<std::string> lines = lines_of(text);
  std::map<MacAddress, std::size_t> first_line;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i].substr(0, lines[i].find('#'));
    const auto first = line.find_first_not_of(" \t"), last = line.find_last_not_of(" \t");
    if (first == std::string::npos) continue;
    line = line.substr(first, last - first + 1);
    MacAddress mac{};
    if (!parse_mac(line, mac) || !is_device_address(mac))
      return error = quoted_text(path) + ":" + std::to_string(i + 1) + ": not a device's hardware address: " +
                     quoted_text(line), false;
    // A device listed twice is one device: the list was made wrong, and the
    // count the operator expects from it is off.
    if (const auto [at, added] = first_line.try_emplace(mac, i + 1); !added)
      return error = quoted_text(path) + ":" + std::to_string(i + 1) + ": " + mac_text(mac) +
                     " is listed already on line " + std::to_string(at->second), false;
    out.insert(mac);
  }
  return true;
}

std::string product_text(std::uint8_t product_code) {
  return std::string(model_name(product_code)) + " (" + std::to_string(product_code) + ")";
}

// With --targets, only the listed devices; those that did not answer are returned.
std::vector<MacAddress> keep_listed(std::vector<DeviceSummary>& targets, const std::set<MacAddress>& listed) {
  std::erase_if(targets, [&](const DeviceSummary& row) { return !listed.contains(row.mac); });
  std::vector<MacAddress> missing;
  for (const MacAddress& mac : listed)
    if (std::none_of(targets.begin(), targets.end(), [&](const DeviceSummary& row) { return row.mac == mac; }))
      missing.push_back(mac);
  return missing;
}

// The operator sees what will be written before saying yes.
bool confirmed(const DeviceOptions& o, const std::vector<DeviceSummary>& targets) {
  std::string question = text_of(StringId::confirm_write) + "\n" + o.file + " into " + std::to_string(targets.size()) +
                         " device(s):\n";
  for (std::size_t i = 0; i < targets.size() && i < CONFIRMATION_LINES; ++i)
    question += "  " + summary_line(targets[i]) + "\n";
  if (targets.size() > CONFIRMATION_LINES)
    question += "  and " + std::to_string(targets.size() - CONFIRMATION_LINES) + " more\n";
  return confirm(question);
}

// The settings of --set; false (reported) for one the tool cannot lay in.
bool parse_settings(const DeviceOptions& o, std::vector<production::ValueSetting>& settings, const Output& out) {
  for (const std::string& text : o.settings) {
    production::ValueSetting setting;
    std::string error;
    if (!production::parse_value_setting(text, setting, error)) return out.fail({{"message", error}}), false;
    // The last of two would win without a word: which one was meant is not known.
    if (std::any_of(settings.begin(), settings.end(), [&](const auto& s) { return s.name == setting.name; }))
      return out.fail({{"message", "--set " + setting.name + " is given twice; give each value once"}}), false;
    settings.push_back(setting);
  }
  return true;
}

// A file that gives a device a fixed address would give every device the
// same one: several devices get it only with per-device addresses or when
// the operator says so.
bool one_address_for_many(const DeviceOptions& o, const EnvFile& file,
                          const std::vector<production::ValueSetting>& settings, const Output& out) {
  if ((!o.all && o.targets_file.empty()) || o.same_address) return false;
  const auto ip = std::find_if(settings.begin(), settings.end(), [](const auto& s) { return s.name == "ip"; });
  std::string address;
  if (ip != settings.end()) {
    if (ip->counting) return false;
    address = platform::dotted(ip->address);
  } else {
    auto scratch = std::make_unique<ScratchEnvTarget>();
    parse_env_block(file.block(), scratch->target());
    if (scratch->record.local_ip == Ipv4{}) return false;
    address = platform::dotted(scratch->record.local_ip);
  }
  out.fail({{"message", "every device written would get the address " + address +
                            ": give each its own with --set ip=FIRST+ (consecutive, in hardware-address order), "
                            "or write the same address knowingly with --same-address"}});
  return true;
}

// Each target's block, checked before anything is sent; false (reported) when
// a value cannot be laid in or gives a device an address it cannot have.
bool plan_writes(const station::SearchBefore& before, const std::vector<DeviceSummary>& targets, const EnvFile& file,
                 const std::vector<production::ValueSetting>& settings, const std::optional<PasswordBuffer>& password,
                 std::vector<PlannedWrite>& plans, const Output& out) {
  for (std::size_t i = 0; i < targets.size(); ++i) {
    production::DeviceValues values;
    PlannedWrite plan;
    std::string error;
    if (production::values_for(settings, i, targets[i].mac, values, error)) {
      values.password = password;
      plan_write(before, targets[i], file.block(), values, plan, error);
    }
    if (!error.empty())
      return out.fail({{"mac", mac_text(targets[i].mac)}, {"message", mac_text(targets[i].mac) + ": " + error}}), false;
    plans.push_back(std::move(plan));
  }
  return true;
}

// Counted addresses follow the hardware addresses of whatever answered: one
// forged answer that sorts first would move every real device up by one.
// With --all they are given only when the fleet is pinned by a count.
bool counting_unpinned(const DeviceOptions& o, const std::vector<production::ValueSetting>& settings,
                       const Output& out) {
  const bool counting = std::any_of(settings.begin(), settings.end(), [](const auto& s) { return s.counting; });
  if (!o.all || !counting || o.expect >= 0) return false;
  out.fail({{"message", "--set ip=A+ numbers the devices that answer: with --all give --expect N (or list the "
                        "devices with --targets), so that an unexpected answer cannot shift every address"}});
  return true;
}

// A device named by --mac or --ip that is of another product than the file
// is refused before anything is sent, as the dialogs refuse it, rather than
// left to refuse the write itself ("product ID mismatch"). True when one was.
bool refuse_other_product(const DeviceOptions& o, const std::vector<DeviceSummary>& targets, const EnvFile& file,
                          const Output& out) {
  const auto mismatches = station::product_mismatches(o.library(), targets, file);
  if (mismatches.empty()) return false;
  const station::ProductMismatch& first = mismatches.front();
  out.fail({{"mac", mac_text(first.device.mac)},
            {"device_product", first.device_product},
            {"file_product", first.file_product},
            {"message", station::product_refusal(first, quoted_text(o.file), Language::english)}});
  return true;
}

}  // namespace

int run_write(const DeviceOptions& o) {
  Output out(o.json);
  if (!apply_network_options(o, out)) return EXIT_USAGE;
  if (!o.yes && !o.dry_run && !on_terminal()) {
    out.fail({{"message", "--yes is needed when there is no terminal to confirm the write"}});
    return EXIT_USAGE;
  }
  std::vector<production::ValueSetting> settings;
  if (!parse_settings(o, settings, out) || counting_unpinned(o, settings, out)) return EXIT_USAGE;
  // Standard input is read before any file is opened: a closed one would
  // otherwise be the first file's descriptor.
  std::optional<PasswordBuffer> password;
  if (!o.password_file.empty()) {
    std::string password_error;
    password = device_password_from(o.password_file, password_error);
    if (!password) return out.fail({{"message", "--password-file " + password_error}}), EXIT_USAGE;
  }
  CommandRecord record;
  if (!o.dry_run && !record.open(o, {o.file, o.targets_file, o.password_file}, out)) return EXIT_USAGE;
  std::set<MacAddress> listed;
  std::string targets_error;
  if (!o.targets_file.empty() && !read_targets(o.targets_file, listed, targets_error))
    return out.fail({{"message", targets_error}}), EXIT_USAGE;
  auto file = std::make_unique<EnvFile>();
  if (read_env_file(o.file, *file) != ENV_FILE_OK) {
    out.fail({{"file_result", file->result}, {"message", reader_message(*file, o.file)}});
    return EXIT_FAILED;
  }
  if (one_address_for_many(o, *file, settings, out)) return EXIT_USAGE;

  std::vector<DeviceSummary> targets;
  int error = 0;
  const int found = with_progress(show_progress(o), [&] { return find_devices(o, file->product_code, targets, error); });
  const int left_out = say_search_notes(o.library());
  if (found != 1) {
    out.fail({{"error", error}, {"message", search_failure(o, error)}});
    return EXIT_FAILED;
  }
  const std::vector<MacAddress> missing = o.targets_file.empty() ? std::vector<MacAddress>{} : keep_listed(targets, listed);
  for (const MacAddress& mac : missing) std::cerr << "kavesh-cli: " << mac_text(mac) << " did not answer\n";
  if (targets.empty()) {
    out.fail({{"message", "No device of product " + product_text(file->product_code) + " answered."}});
    return EXIT_FAILED;
  }
  if (o.expect >= 0 && static_cast<int>(targets.size()) != o.expect) {
    out.fail({{"found", targets.size()},
              {"message", std::to_string(o.expect) + " device(s) of product " + product_text(file->product_code) +
                              " expected, " + std::to_string(targets.size()) + " answered; nothing was written."}});
    return EXIT_FAILED;
  }
  if (refuse_ambiguous(targets, out) || refuse_other_product(o, targets, *file, out)) return EXIT_USAGE;
  std::vector<PlannedWrite> plans;
  const bool planned =
      plan_writes({o.library(), finds_every_device(o)}, targets, *file, settings, password, plans, out);
  if (password) password->fill(0);
  if (!planned) return EXIT_USAGE;
  // A dry run ends as the run would: devices expected that did not answer fail it.
  if (o.dry_run) return report_dry_run(o.json, plans) == EXIT_OK && missing.empty() && left_out == 0 ? EXIT_OK : EXIT_FAILED;
  if (!o.yes && !confirmed(o, targets)) return wipe(plans), say_declined(out);

  json writes = json::array();
  std::string text;
  // An interrupt ends the batch, not the command: the devices in flight
  // finish and get their report lines; no further device is started.
  platform::InterruptCatcher catcher;
  bool all_written = false;
  {
    Progress progress(progress_form(o, o.all || !o.targets_file.empty()), plans.size());
    const auto attempts = write_line(o.library(), o, *file, o.file, plans, record.run(), progress, catcher.stop_flag());
    all_written = add_outcomes(plans, attempts, writes, text);
  }
  wipe(plans);
  json missing_macs = json::array();
  for (const MacAddress& mac : missing) missing_macs.push_back(mac_text(mac));
  json doc = {{"file", {{"product_code", file->product_code}, {"model", model_name(file->product_code)},
                        {"data_length", file->data_length}}},
              {"writes", writes},
              {"missing", missing_macs},
              {"left_out", left_out}};
  if (catcher.interrupted()) say_not_written(writes, record.run(), doc);
  say_how_to_give_password(writes, o.password_file.empty() || o.password_file == "/dev/null"
                                       ? "give it with --password-file FILE (- reads it from standard input)"
                                       : "the password of --password-file is not the device's");
  // Devices that answered but could not be listed, or that were expected and
  // did not answer, were not written: a fleet written in part is no success.
  const bool success = all_written && missing.empty() && left_out == 0 && record.run().error().empty();
  // The results go to standard output whatever they are; the exit status tells.
  doc["result"] = success ? 1 : -1;
  std::cout << (o.json ? to_json_text(doc) + "\n" : text) << std::flush;
  record.finish();
  return success ? EXIT_OK : EXIT_FAILED;
}

}  // namespace kavesh::cli
