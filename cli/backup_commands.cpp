// kavesh-cli show and backup: what a device holds, as its search answer
// carries it, shown decoded or kept as a .kfg file that write can put into
// another device of the same product.
#include "cli/backup_commands.h"

#include <iostream>
#include <memory>

#include "cli/messages.h"
#include "kavesh/clock.h"
#include "production/backup.h"
#include "production/record_view.h"

namespace kavesh::cli {
namespace {

using nlohmann::json;
using production::backup_name;

// Finds the devices the options name; on failure reports it and returns
// the exit status, else EXIT_OK.
int devices_or_report(const DeviceOptions& o, const Output& out, std::vector<DeviceSummary>& found) {
  if (!apply_network_options(o, out)) return EXIT_USAGE;
  int error = 0;
  const int result = with_progress(show_progress(o), [&] { return find_devices(o, std::nullopt, found, error); });
  say_search_notes(o.library());
  if (result != 1) {
    out.fail({{"error", error}, {"message", search_failure(o, error)}});
    return EXIT_FAILED;
  }
  if (found.empty()) {
    out.fail({{"message", "No device answered."}});
    return EXIT_FAILED;
  }
  return refuse_ambiguous(found, out) ? EXIT_USAGE : EXIT_OK;
}

}  // namespace

int run_show(const DeviceOptions& o) {
  Output out(o.json);
  std::vector<DeviceSummary> found;
  if (const int status = devices_or_report(o, out, found); status != EXIT_OK) return status;
  auto details = std::make_unique<DeviceDetails>();
  if (!o.library().details(found.front(), *details))
    return out.fail({{"message", "the device is no longer listed"}}), EXIT_FAILED;
  out.succeed(json::parse(production::device_view_json(found.front(), *details)),
              production::device_view_text(found.front(), *details));
  return EXIT_OK;
}

namespace {

// Empty when the file was kept.
std::string backup_problem(const production::BackupResult& result, const std::string& path) {
  return result.kept() ? std::string() : production::backup_problem_text(result, path);
}

}  // namespace

int run_backup(const DeviceOptions& o) {
  Output out(o.json);
  std::vector<DeviceSummary> found;
  if (const int status = devices_or_report(o, out, found); status != EXIT_OK) return status;
  json backups = json::array();
  std::string text;
  bool all_kept = true;
  auto details = std::make_unique<DeviceDetails>();
  for (const DeviceSummary& row : found) {
    const std::string path = !o.output_file.empty() ? o.output_file : o.output_dir + "/" + backup_name(row.mac);
    const std::string problem = !o.library().details(row, *details) ? "the device is no longer listed"
                                : backup_problem(production::back_up(*details, path, platform::local_time_now()), path);
    all_kept = all_kept && problem.empty();
    backups.push_back({{"mac", mac_text(row.mac)},
                       {"file", path},
                       {"product_code", details->env.product_id},
                       {"result", problem.empty() ? 1 : -1},
                       {"message", problem.empty() ? "kept" : problem}});
    text += summary_line(row) + ": " + (problem.empty() ? path : problem) + "\n";
  }
  const json doc = {{"backups", backups}, {"result", all_kept ? 1 : -1}};
  if (o.json) std::cout << to_json_text(doc) << "\n";
  else std::cout << text;
  return all_kept ? EXIT_OK : EXIT_FAILED;
}

}  // namespace kavesh::cli
