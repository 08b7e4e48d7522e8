/*
 * Applies the record options to the station's settings, then opens the station's local record or
 * connects to the plant's and words what came of it. CommandRecord serves commands that write to
 * devices: open comes first, events are added through run() or add_device_event, and finish pushes
 * them on. The other functions are whole commands that check their arguments before touching a
 * record, so a bad URL or filter ends in EXIT_USAGE and a record that cannot be reached or read in
 * EXIT_FAILED. The settings in o.station are shared state, which is why the plant's address and
 * the station's name are asked for through record_station.
 */
#include "cli/record_commands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <span>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "cli/history_output.h"
#include "cli/messages.h"
#include "kavesh/bytes.h"
#include "kavesh/files.h"
#include "kavesh/random.h"
#include "kavesh/system_error.h"
#include "record/plant_record.h"

namespace kavesh::cli {
namespace {

using nlohmann::json;

// The command's record options, as the station's settings.
station::Station& record_station(const DeviceOptions& o) {
  // Only options that were given overwrite a setting, so an absent one leaves the station's own
  // value in force. Calling this again for the same options sets the same values, which is why
  // several functions here can go through it freely.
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
  // An empty URL passes, because its meaning differs by caller: push refuses it, status leaves out
  // the link, and history reads the station's own record.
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
  // With 3 waiting and a known oldest time T, the count reads "3 event(s), the oldest from T";
  // with no oldest time it is just "3 event(s)".
  const std::string count = std::to_string(waiting) + " event(s)" + (oldest.empty() ? "" : ", the oldest from " + oldest);
  if (plant_url.empty())
    return "No plant's record is named (--record-to or KAVESH_RECORD_TO): the events stay here." +
           (waiting > 0 ? " " + count + ", have not been sent to a plant's record." : std::string());
  if (waiting == 0) return "No event waits for the plant's record " + quoted_text(plant_url) + ".";
  return count + ", wait for the plant's record " + quoted_text(plant_url) + ".";
}

// Stops at the first value it cannot read, so q may be half filled when this returns false and
// must not be used then.
bool history_query(const HistoryOptions& h, record::HistoryQuery& q, std::string& error) {
  if (!h.mac.empty()) {
    MacAddress mac{};
    if (!parse_mac(h.mac, mac))
      return error = "not a hardware address like 00:11:22:33:44:55: " + quoted_text(h.mac), false;
    // The address is parsed and written out again by mac_text, the same function that writes an
    // event's mac in add_device_event, so the spelling typed on the command line does not decide
    // what matches.
    q.mac = mac_text(mac);
  }
  q.station = h.station;
  // An empty limit is skipped before normalise_time sees it and leaves q.since as it was; a given
  // one is stored in its normalised form.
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
  // When several forms are asked for, the first in this order wins: csv, then one JSON document,
  // then JSON lines, with text as the fallback.
  if (h.csv) return HistoryForm::csv;
  if (h.json) return HistoryForm::json_document;
  if (h.json_lines) return HistoryForm::json_lines;
  return HistoryForm::text;
}


// A report written into the station's record, or a file SQLite keeps beside
// it, would be cut away at the record's next checkpoint.
bool report_onto_record(const std::string& report, station::Station& station, const Output& out) {
  const record::LocalRecord* local = station.local_record();
  // No local record is kept in this run, so there is no file a report could damage.
  if (!local) return false;
  // The record's companion files are compared as well as its main file, and by names_same_file
  // instead of by spelling.
  for (const std::string& file : record::record_files(local->path())) {
    if (!station::names_same_file(report, file)) continue;
    out.fail({{"message", "the report " + quoted_text(report) + " is " + quoted_text(file) +
                              ", the station's record; name another file"}});
    return true;
  }
  return false;
}

// The events set aside that `record status` lists (the count says the rest).
constexpr std::size_t HELD_SHOWN = 20;

// A station's login made from its name: small letters, digits and
// underscores, within the server's 63 bytes.
std::string login_for(const std::string& station) {
  std::string login = "station_";
  for (const char c : station) {
    // The cast matters: std::tolower is undefined for a negative value, which a plain char holding
    // a non-ASCII byte can be.
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    login += (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') ? lower : '_';
  }
  // The prefix takes 8 of the 63 bytes, so the first 55 bytes of the station's name count. Every
  // byte is ASCII by now, so the cut cannot split a character.
  return login.substr(0, 63);
}

// A new file that only its owner may read, holding `line`. 0, or the
// system's error number.
int write_private_line(const std::string& path, const std::string& line) {
  std::string text = line + "\n";
  const std::span<const std::uint8_t> content(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  int code = platform::write_file_replacing(path, content);
  std::fill(text.begin(), text.end(), '\0');
  if (code == 0) code = platform::make_private(path, false);
  return code;
}

// How the station reaches the plant's record, for `record status`: the
// link's protection and the login's station, or why it cannot be reached.
std::string link_sentence(const record::PlantAddress& address, const std::string& station, json& doc) {
  record::PlantRecord plant;
  // Set before connecting, so that an unreachable server holds up a status query for a limited
  // time only.
  plant.set_deadline(std::chrono::steady_clock::now() + station::JOB_PUSH_TIME);
  record::PlantLink link;
  std::string error;
  // A failure here is part of the answer and not an error of the command: the reason goes into the
  // text and into doc, and what the local record says is still reported.
  if (!plant.connect(address.url, address.password_file, error) || !plant.link(link, error)) {
    doc["link_error"] = error;
    return "The plant's record cannot be asked now: " + printable_text(error);
  }
  doc["link"] = {{"encrypted", link.encrypted},  {"server_verified", link.server_verified},
                 {"local_socket", link.local_socket}, {"login", link.login},
                 {"login_station", link.login_station}, {"schema_version", link.schema_version}};
  // The strongest statement that holds is chosen, so the order of the tests matters: a link with
  // encrypted true and server_verified false gets the second sentence, and local_socket is looked
  // at only when the link is not encrypted.
  std::string text = link.server_verified ? "The link to the plant's record is encrypted, and the server's "
                                            "certificate and name were checked (sslmode=verify-full)."
                     : link.encrypted     ? "The link to the plant's record is encrypted, but nothing checked that "
                                            "the server is the plant's: add sslmode=verify-full and sslrootcert=(the "
                                            "plant's CA file) to the URL."
                     : link.local_socket  ? "The link to the plant's record is a socket of this host: nothing of it "
                                            "crosses a network."
                                          : "The link to the plant's record is NOT encrypted: the login and the events "
                                            "cross the network readable by anyone on the way; use sslmode=verify-full "
                                            "with the plant's CA file.";
  // Returns early because without a station of the login's own there is nothing to compare with
  // this station's name below.
  if (link.login_station.empty())
    return text + "\nThe login " + printable_text(link.login) + " may add events of no station of its own.";
  text += "\nThe login " + printable_text(link.login) + " adds the events of station " +
          quoted_text(link.login_station) + ".";
  if (link.login_station != station)
    text += " This station records its events as " + quoted_text(station) + ": the plant's record will refuse them.";
  return text;
}

// The events set aside, each with the reason the plant's record gave.
std::string held_text(std::int64_t count, const std::vector<record::LocalRecord::Held>& held, json& doc) {
  std::string text = std::to_string(count) + " event(s) the plant's record refused are set aside:\n";
  json list = json::array();
  for (const auto& h : held) {
    list.push_back({{"id", h.event.id}, {"time", h.event.time}, {"mac", h.event.mac},
                    {"operation", h.event.operation}, {"reason", h.reason}, {"since", h.since}});
    // Reasons and event fields may hold any bytes, so they pass through printable_text on the way
    // to the terminal; the JSON list gets them as they are.
    text += "  " + printable_text(h.event.time) + "  " + printable_text(h.event.mac) + "  " +
            printable_text(h.event.operation) + "  " + printable_text(h.event.id) + ": " + printable_text(h.reason) +
            "\n";
  }
  // The list is capped by the caller while count is the full number: with 23 set aside and 20
  // listed, this adds "... and 3 more".
  if (static_cast<std::int64_t>(held.size()) < count)
    text += "  ... and " + std::to_string(count - static_cast<std::int64_t>(held.size())) + " more\n";
  doc["held_events"] = list;
  return text;
}

}  // namespace

// Each check returns before the next step. run_ is made only at the end, so run(), which
// dereferences it, may be called only after this returned true.
bool CommandRecord::open(const DeviceOptions& o, const std::vector<std::string>& inputs, const Output& out) {
  // Only the address is kept, for finish() to use, so the options must outlive this object.
  options_ = &o;
  station::Station& station = record_station(o);
  if (const std::string problem = station.record_problem(); !problem.empty()) {
    out.fail({{"message", problem + " (--no-record works without the station's record)"}});
    return false;
  }
  // Compared before report_.open, so that a path naming the station's record is refused before
  // anything opens it as a report.
  if (!o.report_file.empty() && report_onto_record(o.report_file, station, out)) return false;
  std::string error;
  if (!o.report_file.empty() && !report_.open(o.report_file, inputs, error))
    return out.fail({{"message", error}}), false;
  // The run is handed the address of the report_ member and the station's own local record; it
  // owns neither.
  run_ = std::make_unique<station::RunRecord>(&report_, station.local_record(), station.station_name());
  return true;
}

bool CommandRecord::add_device_event(const char* operation, const DeviceSummary* row, const MacAddress& mac, int result,
                                     int error, const std::string& message) {
  // With nothing to keep events in, there is nothing that could fail, so the caller is told true.
  if (!run_ || !run_->active()) return true;
  record::Event e;
  e.attempt_id = record::new_id();
  e.operation = operation;
  e.mac = mac_text(mac);
  // The one known address is entered as both before and after. Without a row both fields stay as a
  // new event has them.
  if (row) e.address_before = e.address_after = row->host.data();
  // An event's result is 1 or -1 here: a 0, for instance, is kept as -1, with the detail left to
  // error and message.
  e.result = result == 1 ? 1 : -1;
  e.error = error;
  e.message = message;
  if (run_->add(std::move(e))) return true;
  std::cerr << "kavesh-cli: " << run_->error() << "\n";
  return false;
}

void CommandRecord::finish() {
  // Null when open was never called; no settings were applied then, and nothing is pushed.
  if (!options_) return;
  const std::string waiting = options_->station->push_record();
  if (!waiting.empty()) std::cerr << "kavesh-cli: " << waiting << "\n";
}

int run_record_init(const DeviceOptions& o) {
  Output out(o.json);
  record::PlantRecord plant;
  std::string error;
  // The URL is taken straight from the option, not through named_plant, so the station's settings
  // play no part in which database gets its schema made.
  if (!record::check_plant_url(o.record_to, error)) return out.fail({{"message", error}}), EXIT_USAGE;
  if (!plant.connect(o.record_to, o.record_password_file, error) || !plant.init(error))
    return out.fail({{"message", error}}), EXIT_FAILED;
  const int version = plant.schema_version(error);
  out.succeed({{"schema_version", version}, {"station_role", record::STATION_ROLE}},
              "The plant's record " + quoted_text(o.record_to) + " has schema " + std::to_string(version) +
                  "; each station logs in with a login of its own: make one with kavesh-cli record add-station.\n");
  return EXIT_OK;
}

int run_record_add_station(const DeviceOptions& o) {
  Output out(o.json);
  std::string error;
  if (!record::check_plant_url(o.record_to, error)) return out.fail({{"message", error}}), EXIT_USAGE;
  const std::string login = o.station_login.empty() ? login_for(o.station_name) : o.station_login;
  // Must come before the write below, which replaces a file of that name: the password of an
  // earlier login could be lost.
  if (std::filesystem::exists(o.password_out))
    return out.fail({{"message", "the password file " + quoted_text(o.password_out) +
                                     " exists already: name a new file (the login gets a new password)"}}),
           EXIT_USAGE;
  // 16 random bytes become a password of 32 hexadecimal digits.
  std::array<std::uint8_t, 16> secret{};
  if (!platform::random_bytes(secret))
    return out.fail({{"message", "this system gives no randomness for a password"}}), EXIT_FAILED;
  std::string password = hex_text(secret);
  std::fill(secret.begin(), secret.end(), 0);
  // The file first: a login whose password went nowhere would be of no use.
  const int written = write_private_line(o.password_out, password);
  record::PlantRecord plant;
  // The chain stops at the first failure: no connection is tried unless the password file was
  // written, and no login is made without a connection.
  const bool made = written == 0 && plant.connect(o.record_to, o.record_password_file, error) &&
                    plant.add_station(o.station_name, login, password, error);
  std::fill(password.begin(), password.end(), '\0');
  // Tested before made, which is false in this case too but with error still empty, since only the
  // later steps fill it.
  if (written != 0)
    return out.fail({{"message", "cannot write the password file " + quoted_text(o.password_out) + ": " +
                                     platform::system_error_text(written)}}),
           EXIT_FAILED;
  if (!made) {
    // The file written ahead holds a password no login was given; left in place, it would also
    // make the next try stop at the check for an existing file.
    std::filesystem::remove(o.password_out);
    return out.fail({{"message", error}}), EXIT_FAILED;
  }
  out.succeed({{"station", o.station_name}, {"login", login}, {"password_file", o.password_out}},
              "Station " + quoted_text(o.station_name) + " logs in as " + login + "; its password is in " +
                  quoted_text(o.password_out) + " (give it to the station as --record-password-file).\n");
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
  // Done before the push, so events released here can go out in the same run. A negative count
  // means failure; zero is fine.
  if (o.retry_held && local.release_held(error) < 0) return out.fail({{"message", error}}), EXIT_FAILED;
  const record::PushOutcome pushed = record::push_to_plant(local, plant);
  // "pushed" counts what the plant's record now holds of this run: 5 added and 2 already present
  // give 7.
  const json doc = {{"added", pushed.added},     {"present", pushed.present}, {"refused", pushed.refused},
                    {"waiting", pushed.waiting}, {"held", pushed.held},       {"pushed", pushed.added + pushed.present}};
  // One refused event fails the command even if others were added; the counts go out with the
  // message, so a partial success stays visible.
  if (!pushed.error.empty() || pushed.refused > 0) {
    json failed = doc;
    failed["message"] = station::waiting_sentence(pushed);
    return out.fail(failed), EXIT_FAILED;
  }
  out.succeed(doc, std::to_string(pushed.added) + " new event(s) pushed to " + quoted_text(plant.url) + ", " +
                       std::to_string(pushed.present) + " it held already; none waits.\n");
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
  std::vector<record::LocalRecord::Held> held;
  const std::int64_t held_count = local.held_count(error);
  if (held_count < 0 || !local.held(HELD_SHOWN, held, error)) return out.fail({{"message", error}}), EXIT_FAILED;
  json doc = {{"record", local.path()}, {"waiting", waiting}, {"plant", plant.url}, {"held", held_count}};
  if (!oldest.empty()) doc["oldest_waiting"] = oldest.front().time;
  std::string text = "The station's record: " + quoted_text(local.path()) + "\n" +
                     status_sentence(plant.url, waiting, oldest.empty() ? "" : oldest.front().time) + "\n";
  // Has to run before doc is printed, since link_sentence adds its findings to it as well as
  // returning text.
  if (!plant.url.empty()) text += link_sentence(plant, record_station(o).station_name(), doc) + "\n";
  if (held_count > 0) {
    text += held_text(held_count, held, doc);
    const std::string message = std::to_string(held_count) +
                                " event(s) the plant's record refused are set aside: look into them, then "
                                "kavesh-cli record push --retry-held";
    // Events set aside end the command with EXIT_FAILED, so a script notices them. JSON output
    // stays one document with the message inside; in text form the whole status is printed first
    // and the message follows.
    if (o.json) return doc["message"] = message, out.fail(doc), EXIT_FAILED;
    std::cout << text;
    return out.fail({{"message", message}}), EXIT_FAILED;
  }
  out.succeed(doc, text);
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
  // Events go to the writer one at a time as they are read. The sink refers to writer, which must
  // therefore outlive both reads below.
  const record::EventSink sink = [&writer](const record::Event& e) { return writer.add(e); };
  bool read = false;
  // One source answers, never a mix: once a plant's record is named, a failure to reach it is
  // reported and the local record is not tried instead.
  if (!plant.url.empty()) {
    record::PlantRecord asked;
    read = asked.connect(plant.url, plant.password_file, error) && asked.history(query, sink, error);
  } else {
    record::LocalRecord local;
    if (!open_local(local, out)) return EXIT_FAILED;
    read = local.history(query, sink, error);
  }
  // Called after a failed read too, with the reason, because some events may already have been
  // written by then.
  writer.finish(read ? std::string() : error);
  return read && writer.whole() ? EXIT_OK : EXIT_FAILED;
}

}  // namespace kavesh::cli
