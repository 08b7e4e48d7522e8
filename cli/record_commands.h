#pragma once
// The record as the command line keeps and asks it: the events of a command
// that sends something (the station's own record, unless --no-record, and
// the --report file), what waits for the plant's record said once, and the
// commands `record init|push|status` and `history`.

#include <memory>
#include <string>
#include <vector>

#include "cli/device_options.h"
#include "cli/output.h"
#include "station/run_record.h"

namespace kavesh::cli {

// Where a command's events go.
class CommandRecord {
 public:
  // Opens what the options ask, before anything is sent: false (said on
  // `out`) when the station's record or the report cannot take events. A
  // report that is one of `inputs` is refused.
  bool open(const DeviceOptions& o, const std::vector<std::string>& inputs, const Output& out);
  station::RunRecord& run() { return *run_; }
  // Keeps one event of an operation on one device (store-record,
  // factory-defaults, set-passwords); false, said on standard error, when it
  // could not be kept.
  bool add_device_event(const char* operation, const DeviceSummary* row, const MacAddress& mac, int result, int error,
                        const std::string& message);
  // After the command's events: pushes what waits to the plant's record,
  // when one is named, and says on standard error, once, what still waits.
  void finish();

 private:
  const DeviceOptions* options_ = nullptr;
  station::WriteReport report_;
  std::unique_ptr<station::RunRecord> run_;
};

struct HistoryOptions {
  std::string mac;
  std::string station;
  std::string since;
  std::string until;
  bool failed = false;
  int limit = 0;  // only the newest so many (0: all), still shown oldest first
  bool json = false;
  bool csv = false;
  bool json_lines = false;
};

// `record init URL`: the plant's schema made or brought up to date, with the
// stations' role.
int run_record_init(const DeviceOptions& o);
// `record add-station URL STATION`: the station's own login, its password
// in a new file.
int run_record_add_station(const DeviceOptions& o);
// `record push`: what waits sent to the plant's record.
int run_record_push(const DeviceOptions& o);
// `record status`: where the station's record is and what waits.
int run_record_status(const DeviceOptions& o);
// `history`: the events asked for, from the station's record or, with
// --record-to or KAVESH_RECORD_TO, from the plant's.
int run_history(const DeviceOptions& o, const HistoryOptions& h);

}  // namespace kavesh::cli
