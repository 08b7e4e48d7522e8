#pragma once
// What write and provision add to the station's line writes: the options,
// the progress on standard error, and the results as text and JSON.

#include <nlohmann/json.hpp>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "cli/device_options.h"
#include "station/line_write.h"
#include "station/write_report.h"
#include "kavesh/env_file.h"
#include "production/device_values.h"
#include "production/verify.h"

namespace kavesh::cli {

using station::Attempt;
using station::PlannedWrite;
using station::RunRecord;

nlohmann::json changes_json(const std::vector<production::ValueChange>& changes);

// The device's password from a secret file ("-": standard input,
// /dev/null: the empty password of a device that has none): 4 to 8
// printable characters. None, with the reason, for an empty file or one
// that cannot be read.
std::optional<PasswordBuffer> device_password_from(const std::string& path, std::string& error);

// --dry-run: per device, the items that would change; nothing is sent.
int report_dry_run(bool as_json, const std::vector<PlannedWrite>& plans);

// How each finished device is shown on standard error while a line of
// devices is written: a line redrawn on a terminal (done/total, failures,
// rate), one JSON line per device, or nothing.
enum class ProgressForm { none, text, json };

// --progress as given, or by default: nothing for one device, the redrawn
// line on a terminal without --json, JSON lines otherwise.
ProgressForm progress_form(const DeviceOptions& o, bool several_devices);

class Progress {
 public:
  Progress(ProgressForm form, std::size_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void device_done(const DeviceSummary& row, const Attempt& last, std::size_t attempts);

 private:
  ProgressForm form_;
  std::size_t total_;
  std::size_t done_ = 0;
  std::size_t failed_ = 0;
  std::uint32_t start_;
};

// The station's options of a line write, as the command line gave them.
station::LineWriteOptions line_write_options(const DeviceOptions& o);

// Writes `plans` as the station does, with the command line's own: the
// record's failure said on standard error, each finished device shown on
// `progress`.
std::vector<std::vector<Attempt>> write_line(DeviceLibrary& library, const DeviceOptions& o, const EnvFile& file,
                                             const std::string& file_name, const std::vector<PlannedWrite>& plans,
                                             RunRecord& record, Progress& progress, std::atomic<bool>& stop);

// Adds each device's outcome to `writes` and `text`; true when every device
// was written (and verified, when asked).
bool add_outcomes(const std::vector<PlannedWrite>& plans, const std::vector<std::vector<Attempt>>& attempts,
                  nlohmann::json& writes, std::string& text);

// When a device of `writes` refused the write for its password, says once
// on standard error how the command gives one (`how`).
void say_how_to_give_password(const nlohmann::json& writes, const std::string& how);

// The operator answered no to the confirmation: said, the command fails.
int say_declined(const Output& out);

// After a stop (an interrupt, or an event that could not be kept): the
// devices not written, said on standard error and added to `doc` as
// "not_written" (with "report_error" when the record stopped it).
void say_not_written(const nlohmann::json& writes, const RunRecord& record, nlohmann::json& doc);

}  // namespace kavesh::cli
