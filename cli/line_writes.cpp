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
#include "envdata/env_reader.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "platform/process.h"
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
  if (!last.differences.empty()) outcome["differences"] = differences_json(last.differences);
  return outcome;
}

// Takes a verification into the attempt.
void take_verification(const production::Verification& v, Attempt& attempt) {
  attempt.verified = v.holds();
  attempt.differences = v.answered ? v.differences
                                   : std::vector<production::ItemDifference>{
                                         {0, 0, "the device did not answer the verifying search"}};
}

void verify_written(const DeviceOptions& o, const std::vector<PlannedWrite>& plans,
                    const std::vector<std::size_t>& written, std::vector<Attempt*>& attempts) {
  std::vector<DeviceSummary> rows;
  std::vector<Bytes> sent;
  for (const std::size_t k : written) rows.push_back(plans[k].row), sent.push_back(plans[k].block);
  const auto verifications = production::verify_devices(rows, sent, o.port);
  for (std::size_t k = 0; k < written.size(); ++k) take_verification(verifications[k], *attempts[k]);
}

std::string values_text(const std::vector<production::ValueChange>& changes) {
  std::string text;
  for (const auto& c : changes) text += (text.empty() ? "" : "; ") + c.name + "=" + c.after;
  return text;
}

// One line of the report; a line that cannot be written stops the run (the
// devices in flight finish), said once.
void record(const WriteRun& run, const PlannedWrite& plan, const Attempt& a, int number, const char* step) {
  if (!run.report.active()) return;
  const bool had_failed = !run.report.error().empty();
  const bool added = run.report.add({.write_id = a.write_id,
                                     .step = step,
                                     .file = run.file_name,
                                     .file_sha256 = run.file_sha256,
                                     .mac = mac_text(plan.row.mac),
                                     .address = plan.row.host.data(),
                                     .product = run.file.product_code,
                                     .values = values_text(plan.changes),
                                     .result = a.succeeded() ? 1 : -1,
                                     .error = a.error,
                                     .message = a.message(),
                                     .verified = a.verified,
                                     .attempt = number,
                                     .duration_ms = a.duration_ms});
  if (added) return;
  run.stop = true;
  if (!had_failed) std::cerr << "kavesh-cli: " << run.report.error() << "; no further device is started\n";
}

// A device to write again as the table now lists it: a verifying search may
// have replaced the lists since it was found; searched for by hardware
// address when it is no longer listed.
DeviceSummary found_again(const DeviceSummary& row, int port) {
  const DeviceSummary* now = process_library().find_row(row.mac);
  if (!now && row.list_kind != LIST_DIRECTED) {
    int error = 0;
    SearchDeviceByAddress(0, row.mac, "", port, error);
    now = process_library().find_row(row.mac);
  }
  return now ? *now : row;
}

}  // namespace

json changes_json(const std::vector<production::ValueChange>& changes) {
  json out = json::array();
  for (const auto& c : changes) out.push_back({{"item", c.name}, {"before", c.before}, {"after", c.after}});
  return out;
}

bool plan_write(const DeviceSummary& row, Bytes file_block, const production::DeviceValues& values,
                PlannedWrite& plan, std::string& error) {
  plan = PlannedWrite{row, {}, {}};
  if (!production::lay_values(file_block, values, plan.block, plan.changes, error)) return false;
  if (!values.ip && !values.mask) return true;
  auto scratch = std::make_unique<ScratchEnvTarget>();
  parse_env_block(plan.block, scratch->target());
  if (local_address_acceptable(scratch->record)) return true;
  error = "the address " + platform::dotted(scratch->record.local_ip) + " with mask " +
          platform::dotted(scratch->record.subnet_mask) + " is a network, broadcast, loopback or multicast address";
  return false;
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

bool Attempt::succeeded() const { return result == 1 && verified != false; }

bool Attempt::worth_retrying() const { return (result != 1 && error == ERR_NO_RESPONSE) || verified == false; }

std::string Attempt::message() const {
  if (result == 0) return "Not written: the command stopped before this device.";
  if (result != 1) return error_message(error);
  if (verified == false) return "the device reports other values than were written";
  return text_of(StringId::write_done);
}

void wipe(std::vector<PlannedWrite>& plans) {
  for (PlannedWrite& p : plans) std::fill(p.block.begin(), p.block.end(), std::uint8_t{0});
}

std::optional<PasswordBuffer> device_password_from(const std::string& path, std::string& error) {
  const auto secret = read_secret_file(path, error);
  if (!secret) return std::nullopt;
  const auto buffer = password_buffer(secret->c_str());
  if (!buffer) error = "the password in " + path + " must have 4 to 8 characters";
  return buffer;
}

void say_how_to_give_password(const json& writes, const std::string& how) {
  const bool refused = std::any_of(writes.begin(), writes.end(), [](const json& w) {
    return w.value("error", 0) == ERR_PASSWORD_MISMATCH;
  });
  if (refused) std::cerr << "kavesh-cli: a device refused the write for its password: " << how << "\n";
}

std::string file_sha256(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return production::sha256_hex(bytes);
}

std::vector<std::vector<Attempt>> write_with_retries(const WriteRun& run, const std::vector<PlannedWrite>& plans) {
  const DeviceOptions& o = run.options;
  std::vector<std::vector<Attempt>> attempts(plans.size());
  std::vector<std::size_t> pending(plans.size());
  std::iota(pending.begin(), pending.end(), 0);
  for (int round = 0; round <= o.retries && !pending.empty(); ++round) {
    std::vector<BatchTarget> batch;
    for (const std::size_t i : pending) {
      const PlannedWrite& p = plans[i];
      const DeviceSummary row = found_again(p.row, o.port);
      batch.push_back({row.list_kind, row.mac, row.sender_port, Bytes(p.block)});
    }
    std::vector<std::size_t> again;
    std::vector<bool> concluded(pending.size(), false);
    // A device's attempt is over: shown, or kept for another round.
    auto conclude = [&](std::size_t k) {
      const std::size_t i = pending[k];
      const Attempt& a = attempts[i].back();
      concluded[k] = true;
      if (a.worth_retrying() && round < o.retries && !run.stop) again.push_back(i);
      else run.progress.device_done(plans[i].row, a, attempts[i].size());
    };
    // Each answered write is on record before the batch starts another
    // device; its verification, when asked, follows as a line of its own.
    auto take = [&](std::size_t k, const BatchOutcome& outcome) {
      const std::size_t i = pending[k];
      Attempt& a = attempts[i].emplace_back();
      a.write_id = new_write_id();
      a.result = outcome.result;
      a.error = outcome.error;
      a.duration_ms = outcome.duration_ms;
      if (a.result != 0) record(run, plans[i], a, static_cast<int>(attempts[i].size()), "write");
    };
    const BatchDone on_done = [&](std::size_t k, const BatchOutcome& outcome) {
      take(k, outcome);
      if (!o.verify) conclude(k);
    };
    const std::vector<BatchOutcome> outcomes =
        process_library().write_batch(batch, run.file.product_code, run.file.block(), o.parallel, &run.stop, on_done);
    std::vector<std::size_t> written;
    std::vector<Attempt*> verifying;
    for (std::size_t k = 0; k < pending.size(); ++k) {
      if (attempts[pending[k]].size() < static_cast<std::size_t>(round + 1)) take(k, outcomes[k]);
      Attempt& a = attempts[pending[k]].back();
      if (a.result == 1 && o.verify) written.push_back(pending[k]), verifying.push_back(&a);
    }
    const std::uint32_t verify_start = platform::tick_ms();
    if (!written.empty()) verify_written(o, plans, written, verifying);
    const long long verify_ms = platform::tick_ms() - verify_start;
    for (std::size_t k = 0; k < pending.size(); ++k) {
      if (concluded[k]) continue;
      Attempt& a = attempts[pending[k]].back();
      if (a.verified) {
        a.duration_ms += verify_ms;
        record(run, plans[pending[k]], a, static_cast<int>(attempts[pending[k]].size()), "verify");
      }
      conclude(k);
    }
    // A stop that came during the round ends the retries too.
    if (run.stop) {
      for (const std::size_t i : again) run.progress.device_done(plans[i].row, attempts[i].back(), attempts[i].size());
      again.clear();
    }
    pending = std::move(again);
  }
  return attempts;
}

namespace {

// A failed device's line says it was not written once: the device's own
// refusals already begin with that sentence, and a device the command never
// reached was not written at all.
std::string failure_sentence(const Attempt& last) {
  const std::string message = last.message();
  const std::string failed = text_of(StringId::write_failed);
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
    text += summary_line(plans[i].row) + ": " + failure_sentence(last) + "\n";
  }
  return all_written;
}

void say_not_written(const json& writes, const WriteReport& report, json& doc) {
  json not_written = json::array();
  std::string list;
  for (const json& w : writes)
    if (!w.value("sent", true)) {
      not_written.push_back(w["mac"]);
      list += " " + w["mac"].get<std::string>();
    }
  doc["not_written"] = not_written;
  if (!report.error().empty()) doc["report_error"] = report.error();
  const char* why = report.error().empty() ? "interrupted" : "stopped, the report could not be written";
  std::cerr << "kavesh-cli: " << why << "; " << not_written.size() << " device(s) not written:" << list << "\n";
}

void add_line_write_options(CLI::App* command, DeviceOptions& options) {
  command->add_option("--parallel", options.parallel,
                    "Requests outstanding at once when several devices are written (default 16; 1: one after another)")
      ->check(CLI::Range(1, 256));
  command->add_flag("--dry-run", options.dry_run, "Show, per device, the items that would change; send nothing");
  std::string skipped;
  for (const auto& s : production::VERIFY_SKIPPED_ITEMS) skipped += (skipped.empty() ? ": " : "; ") + std::string(s.why);
  command->add_flag("--verify", options.verify,
                  "After each device answers, search it again and compare what it reports with what was sent, "
                  "item by item (not compared" + skipped + ")");
  command->add_option("--retries", options.retries,
                    "Write again, up to this many times, a device that did not answer or whose verification "
                    "failed (never one that refused)")
      ->check(CLI::Range(0, 20));
  command->add_option("--report", options.report_file,
                    "Append one line per device and attempt to this file (JSON Lines; CSV for a .csv name)");
  command->add_option("--progress", options.progress,
                      "How finished devices are shown on standard error: text (a line redrawn), json (a line "
                      "per device), none; by default text on a terminal, json otherwise, nothing for one device")
      ->check(CLI::IsMember({"auto", "text", "json", "none"}));
  command->add_flag("--yes", options.yes, "Write without asking");
}

}  // namespace kavesh::cli
