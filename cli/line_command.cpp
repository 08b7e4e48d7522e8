// kavesh-cli line FILE: watches the cable and writes each device that
// appears, one line per verdict on standard output, the counts on standard
// error every minute and at the end.
#include "cli/line_command.h"

#include <cstdio>
#include <iostream>
#include <memory>

#include "cli/line_writes.h"
#include "cli/messages.h"
#include "cli/provision_command.h"
#include "cli/record_commands.h"
#include "kavesh/clock.h"
#include "kavesh/env_reader.h"
#include "kavesh/process.h"
#include "kavesh/product_models.h"
#include "station/line_job.h"

namespace kavesh::cli {
namespace {

using nlohmann::json;

// The counts go to standard error this often while the job runs.
constexpr std::uint32_t COUNTS_EVERY_MS = 60'000;

// One decimal, rounded: 12.34 becomes "12.3".
std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

// Each verdict is flushed with endl, so whoever reads the output through a pipe sees it when it is
// given, not when a buffer fills.
void print_verdict(bool as_json, const station::LineVerdict& v) {
  if (as_json) {
    std::cout << to_json_text({{"verdict", station::verdict_word(v.verdict)},
                               {"mac", mac_text(v.mac)},
                               {"address", v.address},
                               {"seconds", v.seconds},
                               {"unchanged", v.unchanged},
                               {"reason", v.reason()}})
              << std::endl;
    return;
  }
  // Only the lined-up columns go through the fixed buffer, where snprintf would cut what does not
  // fit; the reason is streamed after it and can be of any length.
  char head[96];
  std::snprintf(head, sizeof head, "%-7s  %s  %-15s  %6ss  ", station::verdict_word(v.verdict),
                mac_text(v.mac).c_str(), v.address.c_str(), seconds_text(v.seconds).c_str());
  std::cout << head << v.reason() << std::endl;
}

std::string counts_text(const station::LineCounts& c) {
  return station::line_counts_text(c) + ", running " + seconds_text(c.running_seconds) + " s";
}

// "90", "90s", "15m", "8h": seconds, or -1 for anything else.
long long duration_seconds(const std::string& text) {
  // At most nine digits are taken, so stoll cannot overflow and even 999999999 hours fits in a
  // long long. A tenth digit falls into the unit and makes the text invalid. "15m" gives 900, "8h"
  // 28800.
  std::size_t digits = 0;
  while (digits < text.size() && digits < 9 && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) return -1;
  const long long number = std::stoll(text.substr(0, digits));
  const std::string unit = text.substr(digits);
  if (unit.empty() || unit == "s") return number;
  if (unit == "m") return number * 60;
  if (unit == "h") return number * 3600;
  return -1;
}

// The rows of a line's manifest: the line writes one file with one password,
// so a row may set a device's address, mask and comment only.
bool line_manifest(const std::string& path, std::vector<production::ManifestRow>& rows, const Output& out) {
  // Both the reading and the parsing say what went wrong through `error`; each failure is reported
  // here, so the caller only has to stop.
  std::string error;
  const std::string text = manifest_text(path, error);
  if (!error.empty()) return out.fail({{"message", error}}), false;
  if (!production::read_manifest(text, rows, error, true))
    return out.fail({{"message", quoted_text(path) + ":" + error}}), false;
  // A single row that names a file or password file refuses the whole manifest, with its line
  // number, before any device is written.
  for (const production::ManifestRow& row : rows)
    if (!row.file.empty() || !row.password_file.empty())
      return out.fail({{"message", quoted_text(path) + ":" + std::to_string(row.line) +
                                       ": a line writes its one file with --password-file; its manifest gives "
                                       "addresses, masks and comments only"}}),
             false;
  if (rows.empty()) return out.fail({{"message", quoted_text(path) + ": the manifest lists no device"}}), false;
  return true;
}

// Translates the command line's options into the job's settings. False means the reason has been
// reported already, and the settings may be half filled.
bool line_settings(const DeviceOptions& o, station::LineSettings& s, const Output& out) {
  for (const std::string& text : o.settings) {
    production::ValueSetting setting;
    std::string error;
    if (!production::parse_value_setting(text, setting, error)) return out.fail({{"message", error}}), false;
    // The names are compared after parsing, so giving a name twice is refused even when both
    // values are the same.
    for (const auto& given : s.settings)
      if (given.name == setting.name)
        return out.fail({{"message", "--set " + setting.name + " is given twice; give each value once"}}), false;
    s.settings.push_back(setting);
  }
  if (!o.line_duration.empty()) {
    const long long seconds = duration_seconds(o.line_duration);
    // Catches both the -1 of an unreadable text and a plain "0", which would otherwise be a line
    // with no time to run.
    if (seconds <= 0)
      return out.fail({{"message", "--duration takes seconds, or a number with s, m or h: " +
                                       quoted_text(o.line_duration)}}),
             false;
    s.duration = std::chrono::seconds(seconds);
  }
  if (!o.manifest.empty() && !line_manifest(o.manifest, s.manifest, out)) return false;
  s.interval_ms = o.line_interval_ms;
  s.count = static_cast<std::size_t>(o.line_count);
  // Any word but "any-of-product" selects the stricter factory_fresh.
  s.accept = o.line_accept == "any-of-product" ? station::LineAccept::any_of_product
                                                : station::LineAccept::factory_fresh;
  s.retry_failed = o.retry_failed;
  s.port = o.port;
  s.parallel = o.parallel;
  return true;
}

}  // namespace

// Everything that can be refused is checked before the watch begins: options, password, record,
// file, and last the job's own readiness. Wrong options end in EXIT_USAGE, an unreadable
// environment file in EXIT_FAILED.
int run_line(const DeviceOptions& o) {
  Output out(o.json);
  if (!apply_network_options(o, out)) return EXIT_USAGE;
  station::LineSettings settings;
  if (!line_settings(o, settings, out)) return EXIT_USAGE;
  if (!o.password_file.empty()) {
    std::string password_error;
    auto password = device_password_from(o.password_file, password_error);
    if (!password) return out.fail({{"message", "--password-file " + password_error}}), EXIT_USAGE;
    settings.password = *password;
    // The settings have their own copy by now, so this one is zeroed before its memory is given
    // up.
    password->fill(0);
  }
  // Declared before the job, which is given its run, so that it is destroyed after the job.
  CommandRecord record;
  if (!record.open(o, {o.file, o.password_file}, out)) return EXIT_USAGE;
  auto file = std::make_unique<EnvFile>();
  if (read_env_file(o.file, *file) != ENV_FILE_OK) {
    out.fail({{"file_result", file->result}, {"message", reader_message(*file, o.file)}});
    return EXIT_FAILED;
  }
  station::LineJob job(o.library(), *file, o.file, station::file_sha256(o.file), settings, record.run(),
                       o.station->local_record());
  // Asked before the callbacks are set and the watch is announced; when the job is not ready, its
  // own text is the message.
  if (std::string error; !job.ready(o.same_address, error)) return out.fail({{"message", error}}), EXIT_USAGE;

  // Starting from now puts the first counts a full minute into the run. The callback below updates
  // this variable by reference, so it must outlive job.run.
  std::uint32_t last_counts = platform::tick_ms();
  job.on_verdict = [&](const station::LineVerdict& v) { print_verdict(o.json, v); };
  job.on_tick = [&](const station::LineCounts& counts) {
    // Ticks within 60,000 ms of the last printed counts are passed over; the counts therefore
    // appear on the first tick after the minute, not exactly on it.
    if (platform::tick_ms() - last_counts < COUNTS_EVERY_MS) return;
    last_counts = platform::tick_ms();
    std::cerr << "kavesh-cli: line: " << counts_text(counts) << std::endl;
  };
  std::cerr << "kavesh-cli: line: watching for devices of " << model_name(file->product_code) << " to write with "
            << quoted_text(o.file) << std::endl;
  // Must stay alive for the whole run, since the job is handed its stop flag.
  platform::InterruptCatcher catcher;
  std::string why;
  const station::LineEnd end = job.run(catcher.stop_flag(), why);
  // Taken once the run is over, so the closing line and the exit code rest on the same final
  // numbers.
  const station::LineCounts counts = job.counts();
  std::cerr << "kavesh-cli: line: " << station::line_end_text(end, why) << ": " << counts_text(counts) << std::endl;
  record.finish();
  const bool job_failed = end == station::LineEnd::pool_exhausted || end == station::LineEnd::record_failed;
  // One failed device is enough to fail the command, even after forty good ones. An exhausted pool
  // or a failed record fails it too, with no failed device at all; any other end with none failed
  // is EXIT_OK.
  return counts.failed > 0 || job_failed ? EXIT_FAILED : EXIT_OK;
}

}  // namespace kavesh::cli
