#pragma once
// The station's commands as every face runs them on its worker: the search
// an operator asks for, a device's details, a back-up of what it holds now,
// and the write of the open file into the devices chosen. Each takes the
// library of the job it runs in.

#include <atomic>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kavesh/device_library.h"
#include "kavesh/env_file.h"
#include "kavesh/net.h"
#include "production/backup.h"
#include "production/device_values.h"
#include "station/line_job.h"
#include "station/line_write.h"
#include "strings/string_table.h"

namespace kavesh::station {

class Station;

// A library call's outcome: 1, or -1 with its code.
struct CallOutcome {
  int result = -1;
  int error = 0;
  bool succeeded() const { return result == 1; }
};

struct SearchRequest {
  std::optional<std::string> host;  // one device by address or host name; none: every device
  int port = 0;                     // 0: the devices' own ports
  platform::Ipv4Octets interface_address{};  // the one adapter searched through; all zero: every one
};

CallOutcome search(DeviceLibrary& library, const SearchRequest& request);

// The device searched for again by its hardware address (on the port it was
// found at, when it was found by address): the table's row then tells what
// it holds now.
CallOutcome search_again(DeviceLibrary& library, const DeviceSummary& device);

// A device's decoded record as its last answer carried it; none when it is
// no longer listed.
std::optional<std::string> details_text(Station& station, const DeviceSummary& device, Language language);

struct BackupOutcome {
  CallOutcome search;  // the device's answer to the search made just before
  production::BackupResult backup;
  bool kept() const { return search.succeeded() && backup.kept(); }
};

// What the device holds now, kept at `path`: it is searched again first,
// so that the file holds its current values and not those of an old search.
BackupOutcome back_up(DeviceLibrary& library, const DeviceSummary& device, const std::string& path,
                      const std::tm& stamp);

// What the dialogs share of a write: requests outstanding at once (the
// command line's default), the seconds of one device's deadline, and how
// many devices a confirmation names before it counts the rest; and the most
// devices a search lists unless the setting ENV/ROWS says otherwise.
inline constexpr int DIALOG_PARALLEL_WRITES = 16;
inline constexpr int DIALOG_WRITE_SECONDS = 3;
inline constexpr std::size_t DIALOG_NAMED_IN_QUESTION = 5;
inline constexpr int DIALOG_TABLE_ROWS = 4096;

// What a face hears while the open file is written.
struct WriteHooks {
  std::function<void(const DeviceSummary&, const Attempt&)> device_done;  // each device's last attempt
  std::function<void()> verifying;  // the writes are out, their verification starts
  // What the operator must hear of the record: an event it could not keep
  // (the write then stops), events that wait for the plant's record.
  std::function<void(const std::string&)> record_said;
  // Each attempt's write as soon as its outcome is known, before its
  // verification (WriteRun::written).
  std::function<void(const DeviceSummary&, const Attempt&)> device_written = {};
};

// How many devices answer a search of every device on `port`, asked after a
// search for one device went unanswered: devices that answer tell the
// operator that the line works and the device named is missing, which the
// no-response text (cable, firewall) does not. 0 when the search fails.
std::size_t devices_answering(DeviceLibrary& library, int port);

// Each device's block of the station's open file, with the values of
// `values` laid in (none: the file's block as it is), the devices taken in
// the order given (a counted address follows it); false, with the device's
// hardware address and the reason, when a value cannot be laid in or gives
// a device an address it cannot have. `everyone`: the library's table is a
// search of every device.
bool plan_file_writes(const DeviceLibrary& library, bool everyone, const EnvFile& file,
                      const std::vector<DeviceSummary>& devices, const std::vector<production::ValueSetting>& values,
                      std::vector<PlannedWrite>& plans, std::string& error);

// The station's open file written into `devices`, with `values` laid in:
// verified when asked, each attempt kept in the station's record and each
// device's last one noted in its history. Nothing is written without an
// open file, nor while the station's record is on but cannot be used, nor
// when a device's block cannot be planned (each device is then not sent,
// and `record_said` hears why).
std::vector<Attempt> write_file(Station& station, DeviceLibrary& library, const std::vector<DeviceSummary>& devices,
                                const std::vector<production::ValueSetting>& values, const LineWriteOptions& options,
                                std::atomic<bool>& stop, const WriteHooks& hooks = {});

// What a face hears while the station's open file is written on a
// hands-free line: each verdict, the counts after every search, and what
// the operator must hear of the record.
struct LineHooks {
  std::function<void(const LineVerdict&)> verdict;
  std::function<void(const LineCounts&)> counts;
  std::function<void(const std::string&)> record_said;
  // Set from the interface thread: the devices that failed are written once
  // more while they stay on the cable.
  std::atomic<bool>* retry_failed = nullptr;
};

// The station's open file on a hands-free line until `stop` (or the
// settings' count, duration, pool or manifest end it); why it ended, with
// the detail in `why`. Every verdict is kept in the station's record, and
// what waits for the plant's record is pushed at the end.
LineEnd run_line(Station& station, DeviceLibrary& library, const LineSettings& settings, bool same_address,
                 std::atomic<bool>& stop, const LineHooks& hooks, std::string& why);

}  // namespace kavesh::station
