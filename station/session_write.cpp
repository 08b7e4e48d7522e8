// The operator session's write: the checks and questions before anything
// is sent, the write on the worker counted as it goes, and its outcome.
#include <algorithm>
#include <memory>
#include <utility>

#include "kavesh/error_codes.h"
#include "kavesh/product_models.h"
#include "station/checks.h"
#include "station/commands.h"
#include "station/messages.h"
#include "station/operator_session.h"
#include "station/session_rows.h"

namespace kavesh::station {
namespace {

// The counted address setting for `count` devices from `first`; false when
// `first` is not an address or the count runs past the last address.
bool counted_from(const std::string& first, std::size_t count, production::ValueSetting& setting) {
  std::string error;
  production::DeviceValues last;
  return !first.empty() && production::parse_value_setting("ip=" + first + "+", setting, error) && setting.counting &&
         production::values_for({setting}, count - 1, {}, last, error);
}

}  // namespace

void OperatorSession::write(const std::string& path, const std::vector<std::size_t>& rows, bool verify) {
  if (busy()) return;
  if (path.empty()) return warn(StringId::open_file_first);
  if (rows.empty()) return warn(StringId::select_product);
  if (!open_or_report(path)) return;
  std::vector<DeviceSummary> devices = devices_of(rows);
  if (devices.empty()) return warn(StringId::select_product);
  const std::string file_name = file_name_of(path);
  if (refuse_other_products(devices, file_name)) return;
  // A record that is on but cannot be used: nothing is sent unrecorded.
  if (const std::string problem = station_.record_problem(); !problem.empty()) {
    note(problem);
    return fail(fill_text(text(StringId::nothing_written), {problem}));
  }
  std::vector<production::ValueSetting> values;
  if (!addresses_chosen(devices, values)) return;
  if (std::string error; !plans_fit(devices, values, &error))
    return fail(fill_text(text(StringId::nothing_written), {error}));
  const std::string product(model_name(station_.file()->product_code));
  if (!prompts_.ask(write_question(devices, file_name, product, language_))) return;
  start_write(devices, std::move(values), verify);
}

// Whether every device's block can be planned with `values` (a counted
// address can reach a broadcast address); the reason in `error` when not.
bool OperatorSession::plans_fit(const std::vector<DeviceSummary>& devices,
                                const std::vector<production::ValueSetting>& values, std::string* error) {
  std::vector<PlannedWrite> plans;
  std::string why;
  const bool fit = plan_file_writes(station_.library(), false, *station_.file(), devices, values, plans, why);
  wipe(plans);
  if (error) *error = why;
  return fit;
}

// A device of another product would refuse the file, or worse take it:
// nothing is sent, and the operator is told which device and which file.
bool OperatorSession::refuse_other_products(const std::vector<DeviceSummary>& devices, const std::string& file_name) {
  const auto mismatches = product_mismatches(station_.library(), devices, *station_.file());
  if (mismatches.empty()) return false;
  const std::string refusal = product_refusal(mismatches.front(), file_name, language_);
  note(refusal);
  fail(refusal);
  return true;
}

// A file that gives a device a fixed address would give every device the
// same one: several devices get it only when the operator says so, or each
// its own, counted up in hardware-address order as the command line's
// --set ip=FIRST+ counts them.
bool OperatorSession::addresses_chosen(std::vector<DeviceSummary>& devices,
                                       std::vector<production::ValueSetting>& values) {
  const std::string address = address_given(station_.file()->block());
  if (devices.size() < 2 || address.empty()) return true;
  const std::string count = std::to_string(devices.size());
  AddressQuestion question = fixed_address_question(fill_text(text(StringId::address_question), {address, count}),
                                                    address);
  for (;;) {
    const AddressChoice choice = prompts_.choose_addresses(question);
    if (choice.kind == AddressChoice::Kind::cancel) return false;
    if (choice.kind == AddressChoice::Kind::same) return true;
    production::ValueSetting setting;
    std::vector<DeviceSummary> ordered = devices;
    std::sort(ordered.begin(), ordered.end(),
              [](const DeviceSummary& a, const DeviceSummary& b) { return a.mac < b.mac; });
    if (counted_from(trimmed_text(choice.first), ordered.size(), setting) && plans_fit(ordered, {setting})) {
      devices = std::move(ordered);
      values = {setting};
      return true;
    }
    prompts_.tell(fill_text(text(StringId::first_address_refused), {printable_text(choice.first), count}),
                  Notice::warning);
    question.proposed_first = choice.first;
  }
}

// The question of a file's fixed address, `address` proposed as the first.
AddressQuestion OperatorSession::fixed_address_question(const std::string& question, const std::string& address) const {
  return {question,
          text(StringId::first_address),
          address,
          text(StringId::count_addresses),
          text(StringId::same_address),
          text(StringId::cancel)};
}

// The station's write, as the command line's (no retries), counted as each
// device is written and then verified; each device's row shows its outcome
// until the next search.
void OperatorSession::start_write(const std::vector<DeviceSummary>& devices,
                                  std::vector<production::ValueSetting> values, bool verify) {
  auto batch = std::make_shared<WriteBatch>();
  batch->devices = devices;
  batch->values = std::move(values);
  batch->options = {.verify = verify, .retries = 0, .parallel = DIALOG_PARALLEL_WRITES, .port = 0};
  const std::string target = devices.size() > 1 ? fill_text(text(StringId::devices_count), {std::to_string(devices.size())})
                                                : mac_label(devices.front().mac);
  SessionJob job = job_of(StringId::none, DIALOG_WRITE_SECONDS, [this, batch] { write_ended(*batch); });
  job.text = fill_text(text(StringId::writing_into), {target});
  job.total = devices.size();
  job.verify = verify;
  for (const DeviceSummary& d : devices) job.selection.push_back(d.mac);
  start_job(std::move(job), [this, batch, hooks = write_hooks()](DeviceLibrary& library, std::atomic<bool>& stop) {
    batch->outcomes = write_file(station_, library, batch->devices, batch->values, batch->options, stop, hooks);
  });
}

// What the worker hears of the write, handed to the interface thread as it
// happens, in the order it happened.
WriteHooks OperatorSession::write_hooks() {
  return {.device_done = [this](const DeviceSummary& device,
                                const Attempt& attempt) { post([this, device, attempt] { device_done(device, attempt); }); },
          .verifying =
              [this] {
                post([this] {
                  if (job_) job_->verifying = true;
                  show_progress();
                });
              },
          .record_said = [this](const std::string& said) { post([this, said] { note(said); }); },
          .device_written = [this](const DeviceSummary& device, const Attempt&) {
            post([this, device] { device_written(device); });
          }};
}

void OperatorSession::device_written(const DeviceSummary&) {
  if (job_) job_->count_written();
  show_progress();
}

void OperatorSession::device_done(const DeviceSummary& device, const Attempt& attempt) {
  const Outcome outcome = outcome_of(attempt);
  set_status(device.mac, outcome_line(attempt, language_, ": "),
             outcome == Outcome::failed || outcome == Outcome::not_sent);
  note(mac_label(device.mac) + ": " + outcome_line(attempt, language_, " - "));
  if (job_) job_->count_done(attempt);
  show_progress();
}

// Why a device's write failed, with what the operator can do about a
// password the dialogs do not send.
std::string OperatorSession::problem_of(const Attempt& attempt) const {
  std::string problem = outcome_problem(attempt, language_);
  if (attempt.result == -1 && attempt.error == ERR_PASSWORD_MISMATCH)
    problem += "\r\n\r\n" + text(StringId::password_hint);
  return problem;
}

// One device says its outcome in one box, several in one table.
void OperatorSession::write_ended(const WriteBatch& batch) {
  std::vector<MacAddress> written;
  for (const DeviceSummary& d : batch.devices) written.push_back(d.mac);
  refresh_rows(written);
  if (batch.devices.size() > 1) {
    Results results{text(StringId::write_results), {}, {}, {text(StringId::column_device), text(StringId::column_result), text(StringId::column_message)},
                    text(StringId::failures_only), text(StringId::ok)};
    std::vector<Outcome> outcomes;
    for (std::size_t k = 0; k < batch.devices.size() && k < batch.outcomes.size(); ++k) {
      const Attempt& attempt = batch.outcomes[k];
      outcomes.push_back(outcome_of(attempt));
      results.rows.push_back({batch.devices[k].mac, summary_line(batch.devices[k]), outcome_word(attempt, language_),
                              first_paragraph(problem_of(attempt)), outcomes.back()});
    }
    results.summary = outcome_summary(outcomes, language_);
    note(results.summary);
    return prompts_.show_results(results, [this](const std::vector<MacAddress>& macs) { view_.select_devices(macs); });
  }
  if (batch.outcomes.empty()) return;
  const Attempt& outcome = batch.outcomes.front();
  if (const std::string problem = problem_of(outcome); !outcome.succeeded()) return fail(problem);
  prompts_.tell(outcome.verified ? outcome_word(outcome, language_) : text(StringId::write_done), Notice::information);
}

}  // namespace kavesh::station
