/*
 * Carries out an operator's commands on a device library and a station: searching, showing
 * details, backing up, writing a file and running a line. back_up() searches for its device again
 * before it reads the row, while details_text() shows the row already there. write_file() and
 * run_line() share a pattern: take hold of the open file, refuse when the record has a problem,
 * work under a RunRecord, then push the record.
 */
#include "station/commands.h"

#include <algorithm>
#include <memory>

#include "production/record_view.h"
#include "station/clock_text.h"
#include "station/messages.h"
#include "station/station.h"
#include "strings/string_table.h"

namespace kavesh::station {
namespace {

// A device found by address answers on the port it was found at; the others on the defaults.
int port_of(const DeviceSummary& device) { return device.list_kind == LIST_DIRECTED ? device.sender_port : 0; }

}  // namespace

CallOutcome search(DeviceLibrary& library, const SearchRequest& request) {
  library.set_interface_filter(request.interface_address);
  CallOutcome outcome;
  outcome.result = request.host ? library.search_by_address(1, {}, *request.host, request.port, outcome.error)
                                : library.search_all(request.port, outcome.error);
  return outcome;
}

std::size_t devices_answering(DeviceLibrary& library, int port) {
  int error = 0;
  // Any result but 1 counts as no devices, whatever rows() may hold then.
  return library.search_all(port, error) == 1 ? library.rows().size() : 0;
}

CallOutcome search_again(DeviceLibrary& library, const DeviceSummary& device) {
  CallOutcome outcome;
  // A device found by address is sought at the same host text and port; others go by MAC with port
  // 0.
  outcome.result = device.list_kind == LIST_DIRECTED
                       ? library.search_by_address(1, {}, device.host.data(), port_of(device), outcome.error)
                       : library.search_by_address(0, device.mac, "", port_of(device), outcome.error);
  return outcome;
}

namespace {

// How many of a device's recorded events its details show.
constexpr int DETAILS_EVENTS = 10;

// A planned write whose outcome followed says nothing more than its outcome.
bool followed(const std::vector<record::Event>& events, std::size_t k) {
  // Looks only at later events, so the list must run oldest first: a planned write and then an
  // outcome with the same attempt_id hides the first line, while a planned write with nothing
  // after it is still shown.
  return events[k].operation == record::OPERATION_PLANNED &&
         std::any_of(events.begin() + static_cast<std::ptrdiff_t>(k) + 1, events.end(),
                     [&](const record::Event& later) { return later.attempt_id == events[k].attempt_id; });
}

std::string recorded_lines(const std::vector<record::Event>& events, Language language) {
  if (events.empty()) return {};
  std::string text = "\n" + std::string(string_text(StringId::recorded_heading, language)) + "\n";
  for (std::size_t k = 0; k < events.size(); ++k) {
    if (followed(events, k)) continue;
    const record::Event& e = events[k];
    // `verified` has three states; unset picks StringId::none and not the text for a failed
    // verification.
    const StringId verified = !e.verified ? StringId::none
                              : *e.verified ? StringId::recorded_verified
                                            : StringId::recorded_not_verified;
    // Only 1 is done and only 0 is unknown; other values, negative ones too, read as failed.
    const StringId result = e.result == 1   ? StringId::recorded_done
                            : e.result == 0 ? StringId::recorded_unknown
                                            : StringId::recorded_failed;
    text += recorded_time(e.time) + "  " + e.operation + "  " + std::string(string_text(result, language)) +
            std::string(string_text(verified, language)) + "  " + printable_text(e.station) + "  " + printable_text(e.operator_name) +
            (e.file.empty() ? "" : "  " + printable_text(e.file)) + "\n";
  }
  return text;
}

}  // namespace

std::optional<std::string> details_text(Station& station, const DeviceSummary& device, Language language) {
  auto details = std::make_unique<DeviceDetails>();
  const DeviceLibrary& library = station.library();
  // Looked up again by MAC, so the text follows the library's present row and not the caller's
  // copy. No row or no details gives no text at all.
  const DeviceSummary* row = library.find_row(device.mac);
  if (!row || !library.details(*row, *details)) return std::nullopt;
  return production::device_view_text(*row, *details, view_words(language)) +
         recorded_lines(station.recorded(device.mac, DETAILS_EVENTS), language);
}

BackupOutcome back_up(DeviceLibrary& library, const DeviceSummary& device, const std::string& path,
                      const std::tm& stamp) {
  BackupOutcome outcome;
  outcome.search = search_again(library, device);
  if (!outcome.search.succeeded()) return outcome;
  auto details = std::make_unique<DeviceDetails>();
  const DeviceSummary* row = library.find_row(device.mac);
  if (!row || !library.details(*row, *details)) {
    // The search succeeded but this device cannot be read from the table, so the success is
    // replaced by a failure the caller will see.
    outcome.search = {-1, ERR_NO_DEVICE};
    return outcome;
  }
  outcome.backup = production::back_up(*details, path, stamp);
  return outcome;
}

// All or nothing: the first device that cannot be planned ends the loop, and the plans made before
// it are wiped. `error` then begins with that device's MAC label. After success the caller holds
// the plans and wipes them, as write_file() does.
bool plan_file_writes(const DeviceLibrary& library, bool everyone, const EnvFile& file,
                      const std::vector<DeviceSummary>& devices, const std::vector<production::ValueSetting>& values,
                      std::vector<PlannedWrite>& plans, std::string& error) {
  plans.clear();
  for (std::size_t k = 0; k < devices.size(); ++k) {
    production::DeviceValues device_values;
    PlannedWrite plan;
    if (!production::values_for(values, k, devices[k].mac, device_values, error) ||
        !plan_write({library, everyone}, devices[k], file.block(), device_values, plan, error)) {
      error = mac_label(devices[k].mac) + ": " + error;
      wipe(plans);
      return false;
    }
    plans.push_back(std::move(plan));
  }
  return true;
}

std::vector<Attempt> write_file(Station& station, DeviceLibrary& library, const std::vector<DeviceSummary>& devices,
                                const std::vector<production::ValueSetting>& values, const LineWriteOptions& options,
                                std::atomic<bool>& stop, const WriteHooks& hooks) {
  // The shared pointer keeps this file alive to the end of the run, even if the station lets go of
  // it.
  const std::shared_ptr<const EnvFile> file = station.file();
  if (!file) return {};
  const auto device_done = [&](const DeviceSummary& row, const Attempt& last) {
    station.note(row.mac, last);
    if (hooks.device_done) hooks.device_done(row, last);
  };
  // Every device "not sent", each saying why as `reason` does.
  const auto none_sent = [&](const std::string& why, void (*reason)(Attempt&, const std::string&)) {
    if (hooks.record_said) hooks.record_said(why);
    std::vector<Attempt> not_sent(devices.size());
    for (std::size_t k = 0; k < devices.size(); ++k) {
      // Result 0 with a reason set gives each device an entry, so the list returned matches
      // `devices` one for one.
      not_sent[k].result = 0;
      reason(not_sent[k], why);
      device_done(devices[k], not_sent[k]);
    }
    return not_sent;
  };
  // A record that is on but cannot be used: nothing is sent unrecorded, as
  // the command line refuses it too.
  if (const std::string problem = station.record_problem(); !problem.empty())
    return none_sent(problem, [](Attempt& a, const std::string& why) { a.record_problem = why; });
  // The dialog's table may come from a search of one device, or from an
  // earlier write's verification that ended once its devices answered: it
  // does not say who else answers where.
  std::vector<PlannedWrite> plans;
  // Plans for all devices are made before the first write; one bad plan therefore means that
  // nothing is sent to any device.
  if (std::string error; !plan_file_writes(library, false, *file, devices, values, plans, error))
    return none_sent(error, [](Attempt& a, const std::string& why) { a.plan_problem = why; });
  RunRecord run_record(&station.record(), station.local_record(), station.station_name());
  const WriteRun run{
      .library = library,
      .options = options,
      .file = *file,
      .file_name = station.file_path(),
      .file_sha256 = file_sha256(station.file_path()),
      .record = run_record,
      .device_done = [&](const DeviceSummary& row, const Attempt& last, std::size_t) { device_done(row, last); },
      .stop = stop,
      .record_failed = hooks.record_said,
      .verifying = hooks.verifying,
      .written = hooks.device_written};
  std::vector<Attempt> last;
  for (const auto& attempts : write_with_retries(run, plans)) last.push_back(attempts.back());
  wipe(plans);
  // Pushing comes after the writes and cannot change the outcomes collected above; what still
  // waits is only told to the hook.
  if (const std::string waiting = station.push_record(); !waiting.empty() && hooks.record_said)
    hooks.record_said(waiting);
  return last;
}

LineEnd run_line(Station& station, DeviceLibrary& library, const LineSettings& settings, bool same_address,
                 std::atomic<bool>& stop, const LineHooks& hooks, std::string& why) {
  const std::shared_ptr<const EnvFile> file = station.file();
  if (!file) return LineEnd::not_started;
  if (const std::string problem = station.record_problem(); !problem.empty()) {
    why = problem;
    return LineEnd::record_failed;
  }
  RunRecord run_record(&station.record(), station.local_record(), station.station_name());
  LineJob job(library, *file, station.file_path(), file_sha256(station.file_path()), settings, run_record,
              station.local_record());
  // The hooks are set only after ready() agrees, so none of them is called for a line that does
  // not start.
  if (!job.ready(same_address, why)) return LineEnd::not_started;
  job.on_verdict = hooks.verdict;
  job.on_tick = [&](const LineCounts& counts) {
    // exchange(false) reads and clears the request in one step, so one request leads to one retry,
    // and a request made just after it waits for the next tick.
    if (hooks.retry_failed && hooks.retry_failed->exchange(false)) job.retry_failed();
    if (hooks.counts) hooks.counts(counts);
  };
  const LineEnd end = job.run(stop, why);
  // Reached however the run ended, so the events of a stopped line are pushed too.
  if (const std::string waiting = station.push_record(); !waiting.empty() && hooks.record_said)
    hooks.record_said(waiting);
  return end;
}

}  // namespace kavesh::station
