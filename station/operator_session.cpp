#include "station/operator_session.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "kavesh/clock.h"
#include "kavesh/files.h"
#include "kavesh/library_settings.h"
#include "kavesh/product_models.h"
#include "kavesh/system_error.h"
#include "production/backup.h"
#include "station/checks.h"
#include "station/clock_text.h"
#include "station/commands.h"
#include "station/messages.h"
#include "station/session_job.h"
#include "station/session_rows.h"

namespace kavesh::station {
namespace {

// The address a first start proposes for a search by address, and the
// devices' own port.
constexpr const char* FIRST_ADDRESS = "10.1.0.1";
constexpr const char* FIRST_PORT = "50005";
// The seconds a search's bar takes to fill (the search's own deadline).
constexpr int SEARCH_SECONDS = 3;

// Whether the path ends in "." and `extension` (given in lower case), in any case.
bool has_extension(const std::string& path, std::string_view extension) {
  if (path.size() <= extension.size() + 1 || path[path.size() - extension.size() - 1] != '.') return false;
  return std::equal(extension.begin(), extension.end(), path.end() - static_cast<std::ptrdiff_t>(extension.size()),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

OperatorSession::OperatorSession(Settings& settings, OperatorPrompts& prompts, OperatorView& view,
                                 PostToInterface post, Language language)
    : station_(settings), prompts_(prompts), view_(view), post_(std::move(post)), language_(language) {
  const int rows = std::atoi(station_.settings().value(ROWS_SETTING, "").c_str());
  station_.library().set_table_capacity(rows > 0 ? rows : DIALOG_TABLE_ROWS);
}

OperatorSession::~OperatorSession() {
  alive_.reset();
  station_.request_stop();
  station_.wait();
}

std::string OperatorSession::text(StringId id) const { return std::string(string_text(id, language_)); }

RememberedForm OperatorSession::remembered() const {
  const Settings& settings = station_.settings();
  RememberedForm form;
  form.search.by_address = settings.value(SEARCH_MODE_SETTING, "all") == "address";
  form.search.host = settings.value(ADDRESS_SETTING, FIRST_ADDRESS);
  form.search.port = settings.value(PORT_SETTING, FIRST_PORT);
  form.search.interface_address = settings.value(INTERFACE_SETTING, "");
  form.verify = settings.value(VERIFY_SETTING, "true") == "true";
  form.path = settings.value(PATH_SETTING, "");
  return form;
}

void OperatorSession::keep(const SearchForm& form, bool verify) {
  Settings& settings = station_.settings();
  settings.set_value(SEARCH_MODE_SETTING, form.by_address ? "address" : "all");
  settings.set_value(ADDRESS_SETTING, form.host);
  settings.set_value(PORT_SETTING, form.port);
  settings.set_value(INTERFACE_SETTING, form.interface_address);
  settings.set_value(VERIFY_SETTING, verify ? "true" : "false");
}

std::vector<AdapterChoice> OperatorSession::adapters() const {
  std::vector<AdapterChoice> choices{{text(StringId::all_interfaces), ""}};
  std::vector<platform::HostAddress> adapters;
  list_usable_adapters(adapters);
  for (const platform::HostAddress& a : adapters) {
    const std::string address = platform::dotted(a.address);
    choices.push_back({printable_text(a.name) + " (" + address + ")", address});
  }
  return choices;
}

// ---- jobs ----

void OperatorSession::post(std::function<void()> work) {
  post_([alive = alive_token_, work = std::move(work)] {
    if (alive.lock()) work();
  });
}

SessionJob OperatorSession::job_of(StringId what, int seconds, std::function<void()> done) const {
  SessionJob job;
  job.text = text(what);
  job.seconds = seconds;
  job.done = std::move(done);
  return job;
}

void OperatorSession::start_job(SessionJob job, std::function<void(DeviceLibrary&, std::atomic<bool>&)> work) {
  job.started_ms = platform::tick_ms();
  job_ = std::make_unique<SessionJob>(std::move(job));
  view_.set_busy(true);
  show_progress();
  // The worker only posts its end: it never waits for the interface thread.
  const int error = station_.start(std::move(work), [this] { post([this] { job_ended(); }); });
  if (error == 0) return;
  job_.reset();
  view_.end_progress();
  view_.set_busy(false);
  fail(error_text(error, language_));
}

void OperatorSession::job_ended() {
  const std::unique_ptr<SessionJob> job = std::move(job_);
  if (job && job->line) view_.end_line();
  else view_.end_progress();
  view_.set_busy(false);
  // The operator asked to close: what the job found is not shown any more.
  if (close_when_done_) return view_.close_window();
  if (!job) return;
  if (!job->selection.empty()) view_.select_devices(job->selection);
  if (job->done) job->done();
}

void OperatorSession::show_progress() {
  if (!job_) return;
  if (job_->line) return show_board();
  view_.show_progress(job_->progress(platform::tick_ms(), language_));
}

void OperatorSession::tick() { show_progress(); }

void OperatorSession::cancel() {
  if (!job_ || !job_->can_cancel || job_->cancelling) return;
  job_->cancelling = true;
  station_.request_stop();
  show_progress();
}

bool OperatorSession::close() {
  if (!prompts_.ask(text(StringId::confirm_exit))) return false;
  if (!job_) {
    view_.close_window();
    return true;
  }
  // The job stops as a Cancel stops it; the window goes when it has.
  close_when_done_ = true;
  job_->can_cancel = true;
  note(text(StringId::closing_after_job));
  cancel();
  return true;
}

// ---- the log and the operator's messages ----

std::string OperatorSession::now_text() const { return clock_text(platform::unix_seconds()); }

void OperatorSession::note(const std::string& line) { view_.add_log_line(now_text() + "  " + line); }

void OperatorSession::warn(StringId id) { prompts_.tell(text(id), Notice::warning); }

void OperatorSession::fail(const std::string& message) { prompts_.tell(message, Notice::error); }

// ---- the file ----

std::vector<FileFilter> OperatorSession::file_filters() const {
  return {{text(StringId::file_filter), {"*.kfg", "*.bin"}}, {"*.bin", {"*.bin"}}, {"*.kfg", {"*.kfg"}}};
}

bool OperatorSession::open_or_report(const std::string& path) {
  int system_error = 0;
  const int result = station_.open_file(path, &system_error);
  const std::shared_ptr<const EnvFile> file = station_.file();
  const std::string product = file ? std::string(model_name(file->product_code)) : std::string();
  view_.show_product(product);
  if (result == ENV_FILE_OK) {
    note(fill_text(text(StringId::log_opened), {printable_text(path), product}));
    return true;
  }
  const StringId id = reader_result_string(result);
  const std::string problem = id != StringId::none ? text(id) : file_problem(system_error);
  note(printable_text(path) + ": " + first_paragraph(problem));
  fail(problem);
  return false;
}

void OperatorSession::open(const std::string& typed_path) {
  if (busy()) return;
  const std::string initial = typed_path.empty() ? station_.settings().value(PATH_SETTING, "") : typed_path;
  const std::string chosen = prompts_.choose_file_to_open(file_filters(), initial);
  const std::string path = chosen.empty() ? typed_path : chosen;
  if (path.empty()) return;
  view_.show_path(path);
  open_or_report(path);
}

void OperatorSession::drop(const std::vector<std::string>& paths) {
  if (busy() || paths.empty()) return;
  // A dropped file is opened as the open command opens it: what cannot be
  // read is said, not ignored.
  const std::string& path = paths.front();
  if (!has_extension(path, "kfg") && !has_extension(path, "bin"))
    return prompts_.tell(fill_text(text(StringId::drop_refused), {printable_text(path)}), Notice::warning);
  view_.show_path(path);
  open_or_report(path);
}

void OperatorSession::convert(const std::string& path) {
  if (busy()) return;
  if (path.empty()) return warn(StringId::open_file_first);
  if (!has_extension(path, "bin")) return warn(StringId::not_a_bin_file);
  if (!open_or_report(path)) return;
  const std::string target = prompts_.choose_file_to_save({{"*.kfg", {"*.kfg"}}}, kfg_name_for(path));
  if (target.empty()) return;
  if (const int error = write_kfg_file(target, *station_.file(), platform::local_time_now()); error != 0)
    return fail(file_problem(error));
  const std::string converted = fill_text(text(StringId::converted), {printable_text(target)});
  note(converted);
  prompts_.tell(converted, Notice::information);
}

// ---- the search and the table ----

void OperatorSession::search(const SearchForm& form) {
  if (busy()) return;
  SearchRequest request;
  if (form.by_address) {
    // What was typed is checked here, so that the operator is told what to
    // type instead of a resolver's code after the search.
    const StringId refusal = check_typed_search(form.host, form.port, request);
    if (refusal != StringId::none) {
      view_.focus(refusal == StringId::port_refused ? Field::port : Field::address);
      return warn(refusal);
    }
  }
  platform::parse_dotted(form.interface_address, request.interface_address);
  keep(form, station_.settings().value(VERIFY_SETTING, "true") == "true");
  auto found = std::make_shared<SearchFound>();
  start_job(job_of(StringId::searching, SEARCH_SECONDS, [this, found, request] { show_search_result(*found, request); }),
            [request, found](DeviceLibrary& library, std::atomic<bool>& stop) {
              *found = search_and_count(library, request, stop);
            });
}

void OperatorSession::show_search_result(const SearchFound& found, const SearchRequest& request) {
  replace_rows(found.outcome.succeeded(), request.host.has_value());
  note(fill_text(text(StringId::log_search), {std::to_string(rows_.size())}));
  if (!found.outcome.succeeded()) {
    const std::string among =
        found.answered > 0 ? not_among_answers(*request.host, found.answered, language_) : std::string();
    return fail(error_text(found.outcome.error, language_) + (among.empty() ? "" : "\r\n\r\n" + among));
  }
  if (rows_.empty()) return fail(text(StringId::no_device_found));
  // The table holds a set number of rows; devices beyond it are named, not dropped silently.
  const DeviceLibrary& library = station_.library();
  if (const int left_out = library.devices_left_out(); left_out > 0)
    prompts_.tell(fill_text(text(StringId::devices_left_out),
                            {std::to_string(left_out), std::to_string(library.table_capacity())}),
                  Notice::warning);
}

// The table holds what the search found, and nothing from before: a search
// that finds nothing, or fails, empties it. A search by address lists the
// device it found, not those of an earlier search.
void OperatorSession::replace_rows(bool answered, bool by_address) {
  rows_.clear();
  if (answered)
    for (const DeviceSummary& d : station_.library().rows())
      if (!by_address || d.list_kind == LIST_DIRECTED) rows_.push_back(device_row(station_.library(), d, language_));
  view_.show_rows(rows_);
}

// The rows of `macs` as the library lists them now (after a verifying
// search); a device it no longer lists keeps its row. Statuses stay.
void OperatorSession::refresh_rows(const std::vector<MacAddress>& macs) {
  for (std::size_t k = 0; k < rows_.size(); ++k) {
    if (std::find(macs.begin(), macs.end(), rows_[k].device.mac) == macs.end()) continue;
    const DeviceSummary* now = station_.library().find_row(rows_[k].device.mac);
    if (!now) continue;
    DeviceRow fresh = device_row(station_.library(), *now, language_);
    if (fresh.status.empty()) fresh.status = std::move(rows_[k].status), fresh.failed = rows_[k].failed;
    rows_[k] = std::move(fresh);
    view_.show_row(k, rows_[k]);
  }
}

void OperatorSession::set_status(const MacAddress& mac, const std::string& status, bool failed) {
  const auto row = std::find_if(rows_.begin(), rows_.end(), [&](const DeviceRow& r) { return r.device.mac == mac; });
  if (row == rows_.end()) return;
  row->status = now_text() + "  " + status;
  row->failed = failed;
  view_.show_row(static_cast<std::size_t>(row - rows_.begin()), *row);
}

// The devices of the rows, in the order given, as the library lists them
// now; a row the library no longer lists as the table keeps it: a write
// searches such a device again by its hardware address.
std::vector<DeviceSummary> OperatorSession::devices_of(const std::vector<std::size_t>& rows) const {
  std::vector<DeviceSummary> devices;
  for (const std::size_t k : rows) {
    if (k >= rows_.size()) continue;
    const DeviceSummary* now = station_.library().find_row(rows_[k].device.mac);
    devices.push_back(now ? *now : rows_[k].device);
  }
  return devices;
}

bool OperatorSession::one_device(const std::vector<std::size_t>& rows, DeviceSummary& device) {
  const std::vector<DeviceSummary> devices = devices_of(rows);
  if (devices.size() != 1) return warn(StringId::select_product), false;
  device = devices.front();
  return true;
}

// ---- a device's details and its back-up ----

void OperatorSession::details(const std::vector<std::size_t>& rows) {
  DeviceSummary device{};
  if (busy() || !one_device(rows, device)) return;
  if (station_.library().find_row(device.mac)) return show_details_of(device);
  // A row the last verifying search did not list: its device is read again.
  auto found = std::make_shared<CallOutcome>();
  start_job(job_of(StringId::searching_again, SEARCH_SECONDS,
                   [this, device, found] {
                     refresh_rows({device.mac});
                     if (!found->succeeded()) return fail(error_text(found->error, language_));
                     show_details_of(device);
                   }),
            [device, found](DeviceLibrary& library, std::atomic<bool>&) { *found = search_again(library, device); });
}

void OperatorSession::show_details_of(const DeviceSummary& device) {
  const std::optional<std::string> view = details_text(station_, device, language_);
  if (!view) return fail(text(StringId::no_product_information));
  prompts_.show_details(fill_text(text(StringId::details_title), {mac_label(device.mac)}),
                        with_mac_label(*view, device.mac));
}

// What the device holds now, searched for again first, kept where the
// operator says.
void OperatorSession::back_up(const std::vector<std::size_t>& rows) {
  DeviceSummary device{};
  if (busy() || !one_device(rows, device)) return;
  const std::string target = prompts_.choose_file_to_save({{"*.kfg", {"*.kfg"}}}, production::backup_name(device.mac));
  if (target.empty()) return;
  auto outcome = std::make_shared<BackupOutcome>();
  start_job(job_of(StringId::searching, SEARCH_SECONDS, [this, outcome, device, target] {
              refresh_rows({device.mac});
              std::string problem;
              if (!outcome->search.succeeded()) problem = error_text(outcome->search.error, language_);
              else if (!outcome->backup.kept()) problem = backup_problem(outcome->backup, language_);
              const std::string kept = fill_text(text(StringId::backup_kept), {mac_label(device.mac), printable_text(target)});
              note(problem.empty() ? kept : mac_label(device.mac) + ": " + first_paragraph(problem));
              if (!problem.empty()) return fail(problem);
              prompts_.tell(kept, Notice::information);
            }),
            [outcome, device, target](DeviceLibrary& library, std::atomic<bool>&) {
              *outcome = station::back_up(library, device, target, platform::local_time_now());
            });
}

// The writes since the program started, in the command line's report form.
void OperatorSession::save_log() {
  if (busy()) return;
  const std::string target =
      prompts_.choose_file_to_save({{text(StringId::log_files), {"*.jsonl"}}}, "kavesh-log.jsonl");
  if (target.empty()) return;
  std::string lines;
  for (const std::string& line : station_.record().kept_lines()) lines += line;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size());
  if (const int error = platform::write_file_replacing(target, bytes); error != 0)
    return fail(fill_text(text(StringId::log_not_saved), {printable_text(target), file_problem(error)}));
  prompts_.tell(fill_text(text(StringId::log_saved), {printable_text(target)}), Notice::information);
}

}  // namespace kavesh::station
