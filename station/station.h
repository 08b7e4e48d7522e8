#pragma once
// An operator's station: the device library a face works with, one job at a
// time on a worker thread with a stop flag, what became of each device since
// the program started, the checks made before anything is sent, and the
// settings, kept where the face's platform keeps them.

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kavesh/env_file.h"
#include "kavesh/device_library.h"
#include "record/local_record.h"
#include "record/outbox.h"
#include "station/line_write.h"

namespace kavesh::station {

// The settings every face keeps, under the section "ENV": the path shown at
// start, the file last opened, the adapter searched through, whether a
// write is verified, and the window and search the operator left.
inline constexpr const char* PATH_SETTING = "ENV/PATH";
inline constexpr const char* FIRMWARE_SETTING = "ENV/FIRMWARE";
inline constexpr const char* INTERFACE_SETTING = "ENV/INTERFACE";
inline constexpr const char* VERIFY_SETTING = "ENV/VERIFY";
inline constexpr const char* GEOMETRY_SETTING = "ENV/GEOMETRY";
inline constexpr const char* SEARCH_MODE_SETTING = "ENV/SEARCH_MODE";  // "all" or "address"
inline constexpr const char* ADDRESS_SETTING = "ENV/ADDRESS";
inline constexpr const char* PORT_SETTING = "ENV/PORT";
inline constexpr const char* ROWS_SETTING = "ENV/ROWS";  // the most devices a search lists
// The record of writes: "off" (or KAVESH_RECORD=off) turns the station's
// own off; the plant's
// database (a postgresql:// URL, or KAVESH_RECORD_TO) and the file holding
// the station's password for it; the station's name in the record (the
// host's name when empty, or KAVESH_STATION).
inline constexpr const char* RECORD_SETTING = "ENV/RECORD";
inline constexpr const char* RECORD_TO_SETTING = "ENV/RECORD_TO";
inline constexpr const char* RECORD_PASSWORD_FILE_SETTING = "ENV/RECORD_PASSWORD_FILE";
// How long a job's end waits for the plant's record before it leaves the
// events waiting for the next push.
inline constexpr std::chrono::seconds JOB_PUSH_TIME{5};
inline constexpr const char* STATION_SETTING = "ENV/STATION";

// The settings of a station, as each face keeps them (QSettings on Linux,
// the registry on Windows, nothing for the command line).
class Settings {
 public:
  virtual ~Settings() = default;
  virtual std::string value(const std::string& key, const std::string& fallback) const = 0;
  virtual void set_value(const std::string& key, const std::string& value) = 0;
};

// A face's settings behind a lock: the worker reads the record's settings
// while the interface thread keeps the operator's, and no face's store
// (QSettings, the registry) is safe to use from two threads at once.
class LockedSettings : public Settings {
 public:
  explicit LockedSettings(Settings& store) : store_(store) {}
  std::string value(const std::string& key, const std::string& fallback) const override;
  void set_value(const std::string& key, const std::string& value) override;

 private:
  Settings& store_;
  mutable std::mutex lock_;
};

// Settings that last as long as the program: the command line's.
class MemorySettings : public Settings {
 public:
  std::string value(const std::string& key, const std::string& fallback) const override;
  void set_value(const std::string& key, const std::string& value) override;

 private:
  std::map<std::string, std::string> values_;
};

// What the station last did to one device.
struct DeviceHistory {
  std::time_t when = 0;          // UTC
  int result = 0;                // as Attempt::result
  int error = 0;
  std::optional<bool> verified;  // none: not asked, or the write failed
  std::string message;
};

// A job: runs on the worker with the station's library and its stop flag.
using Job = std::function<void(DeviceLibrary& library, std::atomic<bool>& stop)>;

class Station {
 public:
  explicit Station(Settings& settings);
  // Waits for a job in flight to end.
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  DeviceLibrary& library() { return library_; }
  const DeviceLibrary& library() const { return library_; }
  // The face's settings, safe to use from any thread.
  Settings& settings() { return settings_; }
  const Settings& settings() const { return settings_; }

  // Starts `job` on the worker; `done` runs on the worker once it ended.
  // 0, EBUSY while another job runs, or the system's error number when no
  // thread could be started. The library is the job's until `done` ran.
  int start(Job job, std::function<void()> done);
  bool busy() const { return busy_; }
  // Asks the job in flight to start nothing more.
  void request_stop() { stop_ = true; }
  // Waits for the job in flight, if any, to end.
  void wait();

  // Reads the file at `path`: from now on the file written, or none when it
  // could not be read, so that nothing stale is written or shown. The path
  // is kept for the next start. ENV_FILE_OK, or the reader's result (with
  // the system's error number in `system_error` when it is a system's).
  int open_file(const std::string& path, int* system_error = nullptr);
  std::shared_ptr<const EnvFile> file() const { return file_; }
  const std::string& file_path() const { return file_path_; }

  // Every write attempt since the program started, as the command line's
  // report has them (JSON Lines). The record is the running job's: read it
  // when none runs.
  WriteReport& record() { return record_; }

  // The station's own record, opened when first asked for as the settings
  // then say; null when it is off, or could not be opened, or the station's
  // configured name is one the record does not take (record_problem() then
  // says why, empty when it is off).
  record::LocalRecord* local_record();
  std::string record_problem();
  // The station's name in the record (the one configured, else the host's),
  // and where its plant's record is.
  std::string station_name() const;
  record::PlantAddress plant_address() const;
  // Sends what waits to the plant's record, when one is set, giving the
  // plant up after JOB_PUSH_TIME: a sentence for the operator when events
  // still wait (or were set aside), empty otherwise.
  std::string push_record();
  // The device's newest `last` events in the station's record, oldest first.
  std::vector<record::Event> recorded(const MacAddress& mac, int last);

  // The device's last outcome, kept until the program ends.
  void note(const MacAddress& mac, const Attempt& last);
  std::optional<DeviceHistory> history(const MacAddress& mac) const;

 private:
  LockedSettings settings_;
  DeviceLibrary library_;
  std::thread worker_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> stop_{false};
  mutable std::mutex history_lock_;
  std::map<MacAddress, DeviceHistory> history_;
  std::shared_ptr<const EnvFile> file_;
  WriteReport record_;
  std::mutex record_lock_;
  bool record_tried_ = false;
  record::LocalRecord local_;
  std::string record_problem_;
  std::string file_path_;
};

}  // namespace kavesh::station
