#pragma once
// What write and provision share: each device's block planned and checked
// before anything is sent, the writes with their verification and retries,
// the record of every attempt, and the results as text and JSON.

#include <nlohmann/json.hpp>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "cli/device_options.h"
#include "cli/write_report.h"
#include "envdata/env_file.h"
#include "production/device_values.h"
#include "production/verify.h"

namespace kavesh::cli {

// One device's block: the file's, with the device's values laid in.
struct PlannedWrite {
  DeviceSummary row;
  std::vector<std::uint8_t> block;
  std::vector<production::ValueChange> changes;
};

// The device's block with `values` laid in; false, with the reason, when a
// value cannot be laid in or gives the device an address it cannot have.
bool plan_write(const DeviceSummary& row, Bytes file_block, const production::DeviceValues& values,
                PlannedWrite& plan, std::string& error);

// The blocks carry the devices' passwords; they go with the command.
void wipe(std::vector<PlannedWrite>& plans);

nlohmann::json changes_json(const std::vector<production::ValueChange>& changes);

// The device's password from a secret file ("-": standard input,
// /dev/null: the empty password of a device that has none): empty or 4 to
// 8 characters. None, with the reason, otherwise.
std::optional<PasswordBuffer> device_password_from(const std::string& path, std::string& error);

// --dry-run: per device, the items that would change; nothing is sent.
int report_dry_run(bool as_json, const std::vector<PlannedWrite>& plans);

// One write of one device, and what its verification found.
struct Attempt {
  std::string write_id;  // the report's id of this attempt
  int result = -1;
  int error = 0;
  std::optional<bool> verified;  // none: not asked, or the write failed
  std::vector<production::ItemDifference> differences;
  long long duration_ms = 0;

  bool succeeded() const;
  // Only a write that went unanswered, or whose device holds something else,
  // is tried again; a device's refusal is its answer.
  bool worth_retrying() const;
  std::string message() const;
};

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

// What every attempt of the writes of one file shares.
struct WriteRun {
  const DeviceOptions& options;  // --verify, --retries, --parallel, --port
  const EnvFile& file;
  std::string file_name;
  std::string file_sha256;
  WriteReport& report;
  Progress& progress;
  // Set by an interrupt, and by a report line that could not be written: no
  // further device is started.
  std::atomic<bool>& stop;
};

std::string file_sha256(const std::string& path);

// Every device written, verified when asked, and written again (up to
// --retries times) when its write went unanswered or its device holds
// something else; each attempt recorded. Each device's attempts, in order.
std::vector<std::vector<Attempt>> write_with_retries(const WriteRun& run, const std::vector<PlannedWrite>& plans);

// The options of every command that writes a line of devices: --parallel,
// --verify, --retries, --report, --dry-run and --yes.
void add_line_write_options(CLI::App* command, DeviceOptions& options);

// Adds each device's outcome to `writes` and `text`; true when every device
// was written (and verified, when asked).
bool add_outcomes(const std::vector<PlannedWrite>& plans, const std::vector<std::vector<Attempt>>& attempts,
                  nlohmann::json& writes, std::string& text);

// When a device of `writes` refused the write for its password, says once
// on standard error how the command gives one (`how`).
void say_how_to_give_password(const nlohmann::json& writes, const std::string& how);

// After a stop (an interrupt, or a report that could not be written): the
// devices not written, said on standard error and added to `doc` as
// "not_written" (with "report_error" when the report stopped it).
void say_not_written(const nlohmann::json& writes, const WriteReport& report, nlohmann::json& doc);

}  // namespace kavesh::cli
