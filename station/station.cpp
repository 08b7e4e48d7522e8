/*
 * Runs jobs one at a time on a worker thread and keeps what outlives them: the opened file, each
 * device's last outcome and the station's own record. start() claims busy_, joins the previous
 * worker, clears the stop flag and launches the job, whose `done` follows on the same thread.
 * Outcomes, record and settings have a mutex each. The record is opened on first request, and
 * push_record() and recorded() reach it through local_record().
 */
#include "station/station.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "kavesh/process.h"
#include "kavesh/product_models.h"

namespace kavesh::station {

std::string MemorySettings::value(const std::string& key, const std::string& fallback) const {
  const auto found = values_.find(key);
  return found == values_.end() ? fallback : found->second;
}

void MemorySettings::set_value(const std::string& key, const std::string& value) { values_[key] = value; }

namespace {

// A setting, or else the environment's variable, or else nothing.
std::string setting_or_environment(const Settings& settings, const char* key, const char* variable) {
  std::string value = settings.value(key, "");
  // An empty stored value counts as not set, so clearing a setting brings the variable back into
  // force.
  if (value.empty())
    if (const char* given = std::getenv(variable)) value = given;
  return value;
}

}  // namespace

std::string LockedSettings::value(const std::string& key, const std::string& fallback) const {
  const std::lock_guard<std::mutex> hold(lock_);
  return store_.value(key, fallback);
}

void LockedSettings::set_value(const std::string& key, const std::string& value) {
  const std::lock_guard<std::mutex> hold(lock_);
  store_.set_value(key, value);
}

Station::Station(Settings& settings) : settings_(settings) { record_.keep_in_memory(); }

record::LocalRecord* Station::local_record() {
  const std::lock_guard<std::mutex> hold(record_lock_);
  // A name the record cannot take keeps it closed: nothing is then written
  // unrecorded, nor recorded under a name that forges the history's lines.
  if (!record_tried_ && setting_or_environment(settings_, RECORD_SETTING, "KAVESH_RECORD") != "off") {
    if (const std::string name = station_name(); name.empty())
      record_problem_ = "this host has no name to record its events under: name the station with --station or "
                        "KAVESH_STATION";
    else if (record::check_station_name(name, record_problem_))
      open_station_record(local_, record_problem_);
  }
  // Set whatever came of the try, off or failed included: later calls return the same answer, and
  // a setting changed afterwards does not open the record.
  record_tried_ = true;
  return local_.is_open() ? &local_ : nullptr;
}

std::string Station::record_problem() {
  // Called before the lock is taken: local_record() locks the same mutex, which is not recursive,
  // so the other order would deadlock.
  local_record();
  const std::lock_guard<std::mutex> hold(record_lock_);
  return record_problem_;
}

std::string Station::station_name() const {
  const std::string configured = setting_or_environment(settings_, STATION_SETTING, "KAVESH_STATION");
  return configured.empty() ? platform::host_name() : configured;
}

record::PlantAddress Station::plant_address() const {
  return {setting_or_environment(settings_, RECORD_TO_SETTING, "KAVESH_RECORD_TO"),
          setting_or_environment(settings_, RECORD_PASSWORD_FILE_SETTING, "KAVESH_RECORD_PASSWORD_FILE")};
}

std::string Station::push_record() {
  const record::PlantAddress plant = plant_address();
  record::LocalRecord* local = local_record();
  if (!local || plant.url.empty()) return {};
  // A job's devices are done: the operator waits for the plant no longer
  // than this, and what does not get there waits for the next push.
  return waiting_sentence(record::push_to_plant(*local, plant, std::chrono::steady_clock::now() + JOB_PUSH_TIME));
}

std::vector<record::Event> Station::recorded(const MacAddress& mac, int last) {
  record::HistoryQuery query;
  query.mac = mac_text(mac);
  query.last = last;
  std::vector<record::Event> events;
  std::string error;
  if (record::LocalRecord* local = local_record()) local->history(query, events, error);
  return events;
}

Station::~Station() { wait(); }

int Station::start(Job job, std::function<void()> done) {
  // Test and claim are one atomic step, so two callers cannot both go on.
  if (busy_.exchange(true)) return EBUSY;
  // busy_ falls before `done` runs, so the previous thread may still be in its `done` here. It
  // must be joined anyway: assigning to a joinable std::thread ends the program.
  if (worker_.joinable()) worker_.join();
  // Cleared after the claim and the join, so a stop meant for the previous job does not end this
  // one.
  stop_ = false;
  try {
    worker_ = std::thread([this, job = std::move(job), done = std::move(done)] {
      job(library_, stop_);
      busy_ = false;
      if (done) done();
    });
  } catch (const std::system_error& e) {
    busy_ = false;
    // 0 would tell the caller that the job had started, so an error without a number becomes
    // EAGAIN.
    return e.code().value() != 0 ? e.code().value() : EAGAIN;
  }
  return 0;
}

void Station::wait() {
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

int Station::open_file(const std::string& path, int* system_error) {
  auto opened = std::make_shared<EnvFile>();
  const int result = read_env_file(path, *opened);
  // Read before the move below, which leaves `opened` null. Whoever still holds the earlier file()
  // keeps it unchanged, since each call reads into a new EnvFile.
  if (system_error) *system_error = opened->system_error;
  file_ = result == ENV_FILE_OK ? std::move(opened) : nullptr;
  file_path_ = file_ ? path : std::string();
  settings_.set_value(PATH_SETTING, path);
  settings_.set_value(FIRMWARE_SETTING, path);
  return result;
}

void Station::note(const MacAddress& mac, const Attempt& last) {
  const std::lock_guard<std::mutex> hold(history_lock_);
  history_[mac] = {.when = std::time(nullptr),
                   .result = last.result,
                   .error = last.error,
                   .verified = last.verified,
                   .message = last.message()};
}

std::optional<DeviceHistory> Station::history(const MacAddress& mac) const {
  const std::lock_guard<std::mutex> hold(history_lock_);
  const auto found = history_.find(mac);
  if (found == history_.end()) return std::nullopt;
  return found->second;
}

}  // namespace kavesh::station
