// kavesh-cli provision MANIFEST.csv: each device of a manifest, keyed by
// hardware address, gets its own file and values. Everything the manifest
// names is read and checked before any request goes out.
#include "cli/provision_command.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "cli/line_writes.h"
#include "cli/record_commands.h"
#include "kavesh/process.h"
#include "cli/messages.h"
#include "cli/secrets.h"
#include "kavesh/env_file.h"
#include "kavesh/product_models.h"
#include "kavesh/net.h"
#include "production/manifest.h"
#include "station/checks.h"
#include "station/station.h"

namespace kavesh::cli {
namespace {

using nlohmann::json;

// A manifest is a table of a plant's devices, not a large file.
constexpr std::uintmax_t MANIFEST_LIMIT = 4 << 20;

// One manifest row made ready: its file and values.
struct ReadyRow {
  production::ManifestRow row;
  std::string file_path;
  production::DeviceValues values;
};

// Everything the rows name, read once: the files by path.
struct ManifestInputs {
  std::vector<ReadyRow> rows;
  std::map<std::string, std::unique_ptr<EnvFile>> files;
};

}  // namespace

std::string manifest_text(const std::string& path, std::string& error) {
  std::error_code code;
  const auto size = std::filesystem::file_size(path, code);
  if (code) return error = "cannot read the manifest " + quoted_text(path) + ": " + code.message(), std::string();
  if (size > MANIFEST_LIMIT)
    return error = "the manifest " + quoted_text(path) + " is larger than 4 MiB", std::string();
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

// A name in the manifest is taken from the manifest's own folder.
std::string beside(const std::string& manifest, const std::string& name) {
  const std::filesystem::path path(name);
  if (path.is_absolute()) return name;
  return (std::filesystem::path(manifest).parent_path() / path).string();
}

// The row's file, read once for all the rows that name it; false with the reason.
bool take_file(ManifestInputs& inputs, const std::string& path, std::string& error) {
  if (inputs.files.contains(path)) return true;
  auto file = std::make_unique<EnvFile>();
  if (read_env_file(path, *file) != ENV_FILE_OK) return error = reader_message(*file, path), false;
  inputs.files.emplace(path, std::move(file));
  return true;
}

// The device's password from the row's file: 4 to 8 characters.
bool take_password(const std::string& path, production::DeviceValues& values, std::string& error) {
  const auto buffer = device_password_from(path, error);
  if (!buffer) return false;
  if (*buffer == PasswordBuffer{}) return error = "the password file " + quoted_text(path) + " is empty", false;
  values.password = *buffer;
  return true;
}

bool read_inputs(const DeviceOptions& o, ManifestInputs& inputs, std::string& error) {
  std::vector<production::ManifestRow> rows;
  const std::string text = manifest_text(o.manifest, error);
  if (!error.empty()) return false;
  if (!production::read_manifest(text, rows, error)) return error = quoted_text(o.manifest) + ":" + error, false;
  for (production::ManifestRow& row : rows) {
    const std::string at = quoted_text(o.manifest) + ":" + std::to_string(row.line) + ": ";
    ReadyRow ready{row, {}, {.ip = row.ip, .mask = row.mask, .comment = row.comment, .password = std::nullopt}};
    if (row.file.empty() && o.file.empty()) return error = at + "no file: fill the file column or give --file", false;
    ready.file_path = row.file.empty() ? o.file : beside(o.manifest, row.file);
    if (!take_file(inputs, ready.file_path, error)) return error = at + error, false;
    if (!row.password_file.empty() && !take_password(beside(o.manifest, row.password_file), ready.values, error))
      return error = at + error, false;
    inputs.rows.push_back(std::move(ready));
  }
  if (inputs.rows.empty()) return error = quoted_text(o.manifest) + ": the manifest lists no device", false;
  return true;
}

// Every file the command reads, which its report must not be.
std::vector<std::string> inputs_named(const DeviceOptions& o, const ManifestInputs& inputs) {
  std::vector<std::string> named = {o.manifest, o.file};
  for (const ReadyRow& ready : inputs.rows) {
    named.push_back(ready.file_path);
    if (!ready.row.password_file.empty()) named.push_back(beside(o.manifest, ready.row.password_file));
  }
  return named;
}

// Each answering device's plan, by file, from `library`'s search of every
// device; rows whose device did not answer are returned. False (reported) for a row that cannot be written as asked.
bool plan_rows(const DeviceLibrary& library, const ManifestInputs& inputs,
               std::map<std::string, std::vector<PlannedWrite>>& plans, std::vector<const ReadyRow*>& missing,
               const Output& out) {
  for (const ReadyRow& ready : inputs.rows) {
    const DeviceSummary* row = library.find_row(ready.row.mac);
    if (!row) {
      missing.push_back(&ready);
      continue;
    }
    if (refuse_ambiguous({*row}, out)) return false;
    const EnvFile& file = *inputs.files.at(ready.file_path);
    std::string error = station::product_mismatch(library, *row, file);
    PlannedWrite plan;
    if (error.empty() && plan_write({library, true}, *row, file.block(), ready.values, plan, error)) {
      plans[ready.file_path].push_back(std::move(plan));
      continue;
    }
    out.fail({{"mac", mac_text(ready.row.mac)},
              {"line", ready.row.line},
              {"message", "line " + std::to_string(ready.row.line) + ", " + mac_text(ready.row.mac) + ": " + error}});
    return false;
  }
  return true;
}

void wipe(std::map<std::string, std::vector<PlannedWrite>>& plans) {
  for (auto& [path, list] : plans) wipe(list);
}

}  // namespace

int run_provision(const DeviceOptions& o) {
  Output out(o.json);
  if (!o.yes && !o.dry_run && !on_terminal()) {
    out.fail({{"message", "--yes is needed when there is no terminal to confirm the writes"}});
    return EXIT_USAGE;
  }
  ManifestInputs inputs;
  std::string error;
  if (!read_inputs(o, inputs, error)) return out.fail({{"message", error}}), EXIT_USAGE;
  if (!apply_network_options(o, out)) return EXIT_USAGE;
  CommandRecord record;
  if (!o.dry_run && !record.open(o, inputs_named(o, inputs), out)) return EXIT_USAGE;

  int search_error = 0;
  const int found = with_progress(show_progress(o), [&] { return o.library().search_all(o.port, search_error); });
  const int left_out = say_search_notes(o.library());
  if (found != 1) return out.fail({{"error", search_error}, {"message", error_message(search_error)}}), EXIT_FAILED;
  std::map<std::string, std::vector<PlannedWrite>> plans;
  std::vector<const ReadyRow*> missing;
  if (!plan_rows(o.library(), inputs, plans, missing, out)) return wipe(plans), EXIT_USAGE;
  for (const ReadyRow* r : missing)
    std::cerr << "kavesh-cli: " << o.manifest << ":" << r->row.line << ": " << mac_text(r->row.mac)
              << " did not answer\n";

  std::vector<PlannedWrite> all;
  for (const auto& [path, list] : plans) all.insert(all.end(), list.begin(), list.end());
  if (o.dry_run) {
    wipe(plans);
    const int status = report_dry_run(o.json, all);
    wipe(all);
    // As the run would end: rows whose device did not answer fail it.
    return status == EXIT_OK && missing.empty() && left_out == 0 ? EXIT_OK : EXIT_FAILED;
  }
  if (!o.yes && !confirm("Write " + std::to_string(all.size()) + " device(s) as " + o.manifest + " says?")) {
    wipe(plans);
    wipe(all);
    return say_declined(out);
  }

  json writes = json::array();
  std::string text;
  bool all_written = true;
  // An interrupt ends the batch, not the command: the devices in flight
  // finish and get their report lines; no further device is started.
  platform::InterruptCatcher catcher;
  {
    Progress progress(progress_form(o, true), all.size());
    for (const auto& [path, list] : plans) {
      const auto attempts =
          write_line(o.library(), o, *inputs.files.at(path), path, list, record.run(), progress, catcher.stop_flag());
      all_written = add_outcomes(list, attempts, writes, text) && all_written;
    }
  }
  wipe(plans);
  wipe(all);
  json missing_rows = json::array();
  for (const ReadyRow* r : missing) missing_rows.push_back({{"line", r->row.line}, {"mac", mac_text(r->row.mac)}});
  json doc = {{"writes", writes}, {"missing", missing_rows}, {"left_out", left_out}};
  if (catcher.interrupted()) say_not_written(writes, record.run(), doc);
  say_how_to_give_password(writes, "name a file holding it in the manifest's password_file column");
  const bool success = all_written && missing.empty() && left_out == 0 && record.run().error().empty();
  doc["result"] = success ? 1 : -1;
  std::cout << (o.json ? to_json_text(doc) + "\n" : text) << std::flush;
  record.finish();
  return success ? EXIT_OK : EXIT_FAILED;
}

}  // namespace kavesh::cli
