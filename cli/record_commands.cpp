#include "cli/record_commands.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "cli/history_output.h"
#include "cli/messages.h"
#include "record/plant_record.h"

namespace kavesh::cli {
namespace {

using nlohmann::json;

// The command's record options, as the station's settings.
station::Station& record_station(const DeviceOptions& o) {
  station::Settings& settings = o.station->settings();
  if (o.no_record) settings.set_value(station::RECORD_SETTING, "off");
  if (!o.record_to.empty()) settings.set_value(station::RECORD_TO_SETTING, o.record_to);
  if (!o.record_password_file.empty())
    settings.set_value(station::RECORD_PASSWORD_FILE_SETTING, o.record_password_file);
  if (!o.station_name.empty()) settings.set_value(station::STATION_SETTING, o.station_name);
  return *o.station;
}

// The plant's record that --record-to or else KAVESH_RECORD_TO names (its
// URL empty when neither does), with its password file; false, with the
// reason, for a URL the record does not take.
bool named_plant(const DeviceOptions& o, record::PlantAddress& plant, std::string& error) {
  plant = record_station(o).plant_address();
  return plant.url.empty() || record::check_plant_url(plant.url, error);
}

// The station's record for a command that reads or pushes it, whether or
// not new events are kept; false, said on `out`, when it cannot be opened.
bool open_local(record::LocalRecord& local, const Output& out) {
  std::string error;
  if (!station::open_station_record(local, error)) return out.fail({{"message", error}}), false;
  return true;
}

// What `record status` says of the events not pushed yet: with no plant's
// record named they wait for nothing, they stay at the station.
std::string status_sentence(const std::string& plant_url, std::int64_t waiting, const std::string& oldest) {
  const std::string count = std::to_string(waiting) + " event(s)" + (oldest.empty() ? "" : ", the oldest from " + oldest);
  if (plant_url.empty())
    return "No plant's record is named (--record-to or KAVESH_RECORD_TO): the events stay here." +
           (waiting > 0 ? " " + count + ", have not been sent to a plant's record." : std::string());
  if (waiting == 0) return "No event waits for the plant's record " + quoted_text(plant_url) + ".";
  return count + ", wait for the plant's record " + quoted_text(plant_url) + ".";
}

bool history_query(const HistoryOptions& h, record::HistoryQuery& q, std::string& error) {
  if (!h.mac.empty()) {
    MacAddress mac{};
    if (!parse_mac(h.mac, mac))
      return error = "not a hardware address like 00:11:22:33:44:55: " + quoted_text(h.mac), false;
    q.mac = mac_text(mac);
  }
  q.station = h.station;
  if (!h.since.empty() && !record::normalise_time(h.since, q.since))
    return error = "--since wants a UTC time like 2026-12-16 or 2026-12-16T08:00:00: " + quoted_text(h.since), false;
  if (!h.until.empty() && !record::normalise_time(h.until, q.until))
    return error = "--until wants a UTC time like 2026-12-16 or 2026-12-16T08:00:00: " + quoted_text(h.until), false;
  q.failed_only = h.failed;
  q.last = h.limit;
  return true;
}

// The form the options ask for.
HistoryForm history_form(const HistoryOptions& h) {
  if (h.csv) return HistoryForm::csv;
  if (h.json) return HistoryForm::json_document;
  if (h.json_lines) return HistoryForm::json_lines;
  return HistoryForm::text;
}


// A report written into the station's record, or a file SQLite keeps beside
// it, would be cut away at the record's next checkpoint.
bool report_onto_record(const std::string& report, station::Station& station, const Output& out) {
  const record::LocalRecord* local = station.local_record();
  if (!local) return false;
  for (const std::string& file : record::record_files(local->path())) {
    if (!station::names_same_file(report, file)) continue;
    out.fail({{"message", "the report " + quoted_text(report) + " is " + quoted_text(file) +
                              ", the station's record; name another file"}});
    return true;
  }
  return false;
}

}  // namespace

bool CommandRecord::open(const DeviceOptions& o, const std::vector<std::string>& inputs, const Output& out) {
  options_ = &o;
  station::Station& station = record_station(o);
  if (const std::string problem = station.record_problem(); !problem.empty()) {
    out.fail({{"message", problem + " (--no-record works without the station's record)"}});
    return false;
  }
  if (!o.report_file.empty() && report_onto_record(o.report_file, station, out)) return false;
  std::string error;
  if (!o.report_file.empty() && !report_.open(o.report_file, inputs, error))
    return out.fail({{"message", error}}), false;
  run_ = std::make_unique<station::RunRecord>(&report_, station.local_record(), station.station_name());
  return true;
}

bool CommandRecord::add_device_event(const char* operation, const DeviceSummary* row, const MacAddress& mac, int result,
                                     int error, const std::string& message) {
  if (!run_ || !run_->active()) return true;
  record::Event e;
  e.attempt_id = record::new_id();
  e.operation = operation;
  e.mac = mac_text(mac);
  if (row) e.address_before = e.address_after = row->host.data();
  e.result = result == 1 ? 1 : -1;
  e.error = error;
  e.message = message;
  if (run_->add(std::move(e))) return true;
  std::cerr << "kavesh-cli: " << run_->error() << "\n";
  return false;
}

void CommandRecord::finish() {
  if (!options_) return;
  const std::string waiting = options_->station->push_record();
  if (!waiting.empty()) std::cerr << "kavesh-cli: " << waiting << "\n";
}

int run_record_init(const DeviceOptions& o) {
  Output out(o.json);
  record::PlantRecord plant;
  std::string error;
  if (!record::check_plant_url(o.record_to, error)) return out.fail({{"message", error}}), EXIT_USAGE;
  if (!plant.connect(o.record_to, o.record_password_file, error) || !plant.init(error))
    return out.fail({{"message", error}}), EXIT_FAILED;
  const int version = plant.schema_version(error);
  out.succeed({{"schema_version", version}, {"station_role", record::STATION_ROLE}},
              "The plant's record " + quoted_text(o.record_to) + " has schema " + std::to_string(version) +
                  "; stations log in with roles that are members of " + record::STATION_ROLE + ".\n");
  return EXIT_OK;
}

int run_record_push(const DeviceOptions& o) {
  Output out(o.json);
  record::PlantAddress plant;
  std::string error;
  if (!named_plant(o, plant, error)) return out.fail({{"message", error}}), EXIT_USAGE;
  if (plant.url.empty())
    return out.fail({{"message", "no plant's record is named: give --record-to URL or set KAVESH_RECORD_TO"}}),
           EXIT_USAGE;
  record::LocalRecord local;
  if (!open_local(local, out)) return EXIT_FAILED;
  const record::PushOutcome pushed = record::push_to_plant(local, plant);
  const json doc = {{"pushed", pushed.pushed}, {"waiting", pushed.waiting}};
  if (!pushed.error.empty()) {
    json failed = doc;
    failed["message"] = station::waiting_sentence(pushed);
    return out.fail(failed), EXIT_FAILED;
  }
  out.succeed(doc, std::to_string(pushed.pushed) + " event(s) pushed to " + quoted_text(plant.url) + "; none waits.\n");
  return EXIT_OK;
}

int run_record_status(const DeviceOptions& o) {
  Output out(o.json);
  record::PlantAddress plant;
  std::string error;
  if (!named_plant(o, plant, error)) return out.fail({{"message", error}}), EXIT_USAGE;
  record::LocalRecord local;
  if (!open_local(local, out)) return EXIT_FAILED;
  const std::int64_t waiting = local.waiting_count(error);
  if (waiting < 0) return out.fail({{"message", error}}), EXIT_FAILED;
  std::vector<record::Event> oldest;
  local.waiting(1, oldest, error);
  json doc = {{"record", local.path()}, {"waiting", waiting}, {"plant", plant.url}};
  if (!oldest.empty()) doc["oldest_waiting"] = oldest.front().time;
  out.succeed(doc, "The station's record: " + quoted_text(local.path()) + "\n" +
                       status_sentence(plant.url, waiting, oldest.empty() ? "" : oldest.front().time) + "\n");
  return EXIT_OK;
}

int run_history(const DeviceOptions& o, const HistoryOptions& h) {
  Output out(h.json);
  record::HistoryQuery query;
  std::string error;
  if (!history_query(h, query, error)) return out.fail({{"message", error}}), EXIT_USAGE;
  record::PlantAddress plant;
  if (!named_plant(o, plant, error)) return out.fail({{"message", error}}), EXIT_USAGE;
  HistoryWriter writer(history_form(h));
  const record::EventSink sink = [&writer](const record::Event& e) { return writer.add(e); };
  bool read = false;
  if (!plant.url.empty()) {
    record::PlantRecord asked;
    read = asked.connect(plant.url, plant.password_file, error) && asked.history(query, sink, error);
  } else {
    record::LocalRecord local;
    if (!open_local(local, out)) return EXIT_FAILED;
    read = local.history(query, sink, error);
  }
  writer.finish(read ? std::string() : error);
  return read && writer.whole() ? EXIT_OK : EXIT_FAILED;
}

}  // namespace kavesh::cli
