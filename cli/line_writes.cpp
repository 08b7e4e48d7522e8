#include "cli/line_writes.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <numeric>

#include "cli/messages.h"
#include "cli/output.h"
#include "cli/secrets.h"
#include "kavesh/env_reader.h"
#include "kavesh/clock.h"
#include "kavesh/net.h"
#include "kavesh/process.h"
#include "production/sha256.h"
#include "strings/string_table.h"

namespace kavesh::cli {
namespace {

using nlohmann::json;

json differences_json(const std::vector<production::ItemDifference>& differences) {
  json out = json::array();
  for (const auto& d : differences) out.push_back({{"type", d.type}, {"index", d.index}, {"what", d.what}});
  return out;
}

json write_outcome(const DeviceSummary& row, const Attempt& last, std::size_t attempts) {
  json outcome = {{"mac", mac_text(row.mac)}, {"result", last.succeeded() ? 1 : -1},
                  {"error", last.error},     {"message", last.message()},
                  {"attempts", attempts}};
  if (last.result == 0) outcome["sent"] = false;  // an interrupt came before this device
  if (last.verified) outcome["verified"] = *last.verified;
  if (last.answer_lost) outcome["answer_lost"] = true;  // written: the verification found it held
  if (last.already_held) outcome["already_held"] = true;  // held before the write: nothing says it reached it
  if (!last.differences.empty()) outcome["differences"] = differences_json(last.differences);
  return outcome;
}

}  // namespace

json changes_json(const std::vector<production::ValueChange>& changes) {
  json out = json::array();
  for (const auto& c : changes) out.push_back({{"item", c.name}, {"before", c.before}, {"after", c.after}});
  return out;
}

int report_dry_run(bool as_json, const std::vector<PlannedWrite>& plans) {
  json devices = json::array();
  std::string text;
  for (const PlannedWrite& p : plans) {
    devices.push_back({{"mac", mac_text(p.row.mac)}, {"changes", changes_json(p.changes)}});
    text += summary_line(p.row) + (p.changes.empty() ? ": the file as it is\n" : ":\n");
    for (const auto& c : p.changes) text += "  " + c.name + ": " + c.before + " -> " + c.after + "\n";
  }
  std::cout << (as_json ? to_json_text({{"dry_run", true}, {"devices", devices}}) + "\n" : text + "Nothing was sent.\n");
  return EXIT_OK;
}

ProgressForm progress_form(const DeviceOptions& o, bool several_devices) {
  if (o.progress == "text") return ProgressForm::text;
  if (o.progress == "json") return ProgressForm::json;
  if (o.progress == "none" || !several_devices) return ProgressForm::none;
  return platform::is_terminal(platform::StandardStream::error) && !o.json ? ProgressForm::text : ProgressForm::json;
}

Progress::Progress(ProgressForm form, std::size_t total) : form_(form), total_(total), start_(platform::tick_ms()) {}

Progress::~Progress() {
  if (form_ == ProgressForm::text && done_ > 0) std::cerr << "\n";
}

void Progress::device_done(const DeviceSummary& row, const Attempt& last, std::size_t attempts) {
  ++done_;
  if (!last.succeeded()) ++failed_;
  if (form_ == ProgressForm::json) {
    std::cerr << to_json_text({{"progress", {{"done", done_}, {"total", total_}}},
                               {"mac", mac_text(row.mac)},
                               {"result", last.succeeded() ? 1 : -1},
                               {"message", last.message()},
                               {"attempts", attempts}})
              << "\n";
  } else if (form_ == ProgressForm::text) {
    const double seconds = std::max(1u, platform::tick_ms() - start_) / 1000.0;
    char line[128];
    std::snprintf(line, sizeof line, "\rwritten %zu/%zu, %zu failed, %.0f devices/s ", done_, total_, failed_,
                  static_cast<double>(done_) / seconds);
    std::cerr << line << std::flush;
  }
}

std::optional<PasswordBuffer> device_password_from(const std::string& path, std::string& error) {
  const auto secret = read_password_file(path, error);
  if (!secret) return std::nullopt;
  return password_buffer(secret->c_str());
}

station::LineWriteOptions line_write_options(const DeviceOptions& o) {
  return {.verify = o.verify, .retries = o.retries, .parallel = o.parallel, .port = o.port};
}

std::vector<std::vector<Attempt>> write_line(DeviceLibrary& library, const DeviceOptions& o, const EnvFile& file,
                                             const std::string& file_name, const std::vector<PlannedWrite>& plans,
                                             RunRecord& record, Progress& progress, std::atomic<bool>& stop) {
  const station::WriteRun run{
      .library = library,
      .options = line_write_options(o),
      .file = file,
      .file_name = file_name,
      .file_sha256 = station::file_sha256(file_name),
      .record = record,
      .device_done = [&progress](const DeviceSummary& row, const Attempt& last,
                                 std::size_t attempts) { progress.device_done(row, last, attempts); },
      .stop = stop,
      .record_failed =
          [](const std::string& why) { std::cerr << "kavesh-cli: " << why << "; no further device is started\n"; },
      .verify_after_stop = true};
  return station::write_with_retries(run, plans);
}

void say_how_to_give_password(const json& writes, const std::string& how) {
  const bool refused = std::any_of(writes.begin(), writes.end(), [](const json& w) {
    return w.value("error", 0) == ERR_PASSWORD_MISMATCH;
  });
  if (refused) std::cerr << "kavesh-cli: a device refused the write for its password: " << how << "\n";
}

namespace {

// A device's line says what --verify found: a verified write says so (its
// message alone reads as without --verify), one that did not hold says what
// differs. A failed device's line says it was not written once: the
// device's own refusals already begin with that sentence, and a device the
// command never reached was not written at all.
std::string device_sentence(const Attempt& last) {
  std::string message = last.message();
  const std::string failed = text_of(StringId::write_failed);
  if (last.verified == false) return station::outcome_problem(last, Language::english) + " " + failed;
  // Answer lost and already held say "verified" in their own words.
  if (last.verified == true && !last.answer_lost && !last.already_held) {
    message.pop_back();  // the full stop of write_done's sentence
    return message + ", verified.";
  }
  if (last.succeeded() || last.result == 0 || message.starts_with(failed)) return message;
  return message + " " + failed;
}

}  // namespace

bool add_outcomes(const std::vector<PlannedWrite>& plans, const std::vector<std::vector<Attempt>>& attempts,
                  json& writes, std::string& text) {
  bool all_written = true;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const Attempt& last = attempts[i].back();
    const bool written = last.succeeded();
    writes.push_back(write_outcome(plans[i].row, last, attempts[i].size()));
    if (!plans[i].changes.empty()) writes.back()["set"] = changes_json(plans[i].changes);
    all_written = all_written && written;
    text += summary_line(plans[i].row) + ": " + device_sentence(last) + "\n";
  }
  return all_written;
}

int say_declined(const Output& out) {
  out.fail({{"message", "Nothing was written."}});
  return EXIT_FAILED;
}

void say_not_written(const json& writes, const RunRecord& record, json& doc) {
  json not_written = json::array();
  std::string list;
  for (const json& w : writes)
    if (!w.value("sent", true)) {
      not_written.push_back(w["mac"]);
      list += ' ';
      list += w["mac"].get<std::string>();
    }
  doc["not_written"] = not_written;
  if (!record.error().empty()) doc["report_error"] = record.error();
  const char* why = record.error().empty() ? "interrupted" : "stopped, the record could not be written";
  std::cerr << "kavesh-cli: " << why << "; " << not_written.size() << " device(s) not written:" << list << "\n";
}

}  // namespace kavesh::cli
