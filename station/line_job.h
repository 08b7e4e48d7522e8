#pragma once
// A hands-free line: the station watches the cable for devices that appear,
// writes each new one once with its own values, verifies it, records it and
// gives a verdict (PASS, FAIL or SKIPPED). Started once, it runs until
// stopped, a count of passed devices or a duration. No output of its own:
// the face hears each verdict and the counts, and says them its way.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kavesh/device_library.h"
#include "kavesh/env_file.h"
#include "production/device_values.h"
#include "production/manifest.h"
#include "station/line_write.h"
#include "station/run_record.h"
#include "strings/string_table.h"

namespace kavesh::station {

// Which devices the line may write: by default only those that hold their
// model's factory defaults; or any device of the file's product.
enum class LineAccept { factory_fresh, any_of_product };

enum class Verdict { pass, fail, skipped };
// "PASS", "FAIL", "SKIPPED": the command line's and the record's words.
const char* verdict_word(Verdict verdict);
std::string verdict_text(Verdict verdict, Language language);

struct LineVerdict {
  MacAddress mac{};
  Verdict verdict = Verdict::fail;
  // Why, as a string of the table with its %N filled from `details`; for a
  // write that failed otherwise, its last attempt says why.
  StringId why = StringId::none;
  std::vector<std::string> details;
  std::optional<Attempt> attempt;
  std::string address;     // the address it got (or holds); empty when none is known
  bool unchanged = false;  // PASS: it held the file already and was not written
  double seconds = 0;      // from its first answer to the verdict

  std::string reason(Language language = Language::english) const;
};

struct LineCounts {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;
  double running_seconds = 0;
  // Passed and failed devices per hour of running.
  double per_hour() const;
};

// Why a job ended; not_started when it could not start.
enum class LineEnd {
  stopped,
  count_reached,
  duration_over,
  pool_exhausted,
  manifest_exhausted,
  record_failed,
  not_started
};

// Why a job ended, in words; `why` is the job's detail (the pool's, the
// record's problem, or the whole reason a job did not start).
std::string line_end_text(LineEnd end, const std::string& why, Language language = Language::english);
// "12 passed, 1 failed, 3 skipped, 240 per hour".
std::string line_counts_text(const LineCounts& counts, Language language = Language::english);

struct LineSettings {
  int interval_ms = 500;  // a search this often
  std::size_t count = 0;  // end once this many passed (0: no limit)
  std::chrono::milliseconds duration{0};  // end after this long (0: no limit)
  LineAccept accept = LineAccept::factory_fresh;
  int port = 0;  // destination port, 0 for the defaults
  int parallel = 16;
  // A device that failed is written once more while it stays on the cable.
  bool retry_failed = false;
  // The values every device gets; ip=FIRST+ gives each the next address of
  // the pool, #{n} the device's number in the job.
  std::vector<production::ValueSetting> settings;
  // A manifest's rows: a row that names its device goes to it, the others to
  // each new device in turn; the job ends once every row is used.
  std::vector<production::ManifestRow> manifest;
  // The devices' password laid into every block.
  std::optional<std::array<std::uint8_t, 10>> password;
};

// How long a search waits for more answers after the last one heard: long
// enough for a device slow to answer (a busy one takes a few hundred
// milliseconds), short enough that a device's verdict comes within a second.
inline constexpr int LINE_SETTLE_MS = 400;
// A device that missed this many searches in a row has left the cable.
inline constexpr int LINE_MISSES_GONE = 2;


class LineJob {
 public:
  // `file_sha256` names the file in the record; `record` takes every event
  // (the job's run id is the record's).
  LineJob(DeviceLibrary& library, const EnvFile& file, std::string file_name, std::string file_sha256,
          LineSettings settings, RunRecord& record, record::LocalRecord* local);
  ~LineJob();
  LineJob(const LineJob&) = delete;
  LineJob& operator=(const LineJob&) = delete;

  // False, with the reason, when the job cannot start: the file gives a
  // fixed address, the station's record cannot be read, no factory defaults
  // are known for the file's product.
  bool ready(bool same_address, std::string& error);

  // Hears each verdict as it is given; `on_tick` after every search.
  std::function<void(const LineVerdict&)> on_verdict;
  std::function<void(const LineCounts&)> on_tick;  // also after every verdict

  // Runs until `stop`, the count, the duration or the end of the pool or the
  // rows; the devices in flight are finished first. Why it ended; `why`
  // says it in words for the ends that are not the operator's.
  LineEnd run(std::atomic<bool>& stop, std::string& why);

  // The devices that failed are written again while they stay on the cable
  // (a dialog's key, --retry-failed); safe from any thread.
  void retry_failed() { retry_failed_ = true; }
  LineCounts counts() const;

  struct Unit;

 private:
  bool prepare_pool(std::string& error);
  void observe(const std::vector<DeviceSummary>& rows, std::uint32_t now);
  std::vector<MacAddress> new_devices();
  void judge(const MacAddress& mac, std::vector<PlannedWrite>& plans, LineEnd& end, std::string& why);
  std::optional<LineVerdict> skipped(const DeviceSummary& row, const DeviceDetails& details) const;
  bool take_address(const MacAddress& mac, Ipv4& address, std::string& why);
  std::optional<std::size_t> row_for(const MacAddress& mac);
  bool every_row_used() const;
  bool values_of(Unit& unit, const MacAddress& mac, production::DeviceValues& values, std::string& why);
  void write_planned(std::vector<PlannedWrite>& plans, std::atomic<bool>& stop, LineEnd& end,
                     std::string& why);
  void give(const MacAddress& mac, LineVerdict verdict, const std::string& attempt_id);
  void record_verdict(const LineVerdict& verdict, const std::string& attempt_id);

  DeviceLibrary& library_;
  const EnvFile& file_;
  std::string file_name_;
  std::string file_sha256_;
  LineSettings settings_;
  RunRecord& record_;
  record::LocalRecord* local_;
  std::vector<std::uint8_t> defaults_block_;
  std::map<MacAddress, std::unique_ptr<Unit>> units_;
  // Addresses given to a device, in the station's record and in this job.
  std::map<std::uint32_t, MacAddress> given_;
  // Devices the station's record shows written by another run.
  std::set<MacAddress> written_before_;
  std::optional<Ipv4> next_address_;  // the pool's cursor, with ip=FIRST+
  std::size_t devices_numbered_ = 0;
  std::vector<bool> row_used_;
  std::atomic<bool> retry_failed_{false};
  std::atomic<std::size_t> passed_{0}, failed_{0}, skipped_{0};
  std::uint32_t started_ms_ = 0;
  std::atomic<std::int64_t> running_ms_{0};
  bool record_failed_ = false;
  bool pool_ran_out_ = false;
};

}  // namespace kavesh::station
