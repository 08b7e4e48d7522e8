#include "win32/kavesh_dlg.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <utility>

#include "kavesh/clock.h"
#include "kavesh/net.h"
#include "kavesh/product_models.h"
#include "production/backup.h"
#include "production/record_view.h"
#include "station/checks.h"
#include "station/commands.h"
#include "station/messages.h"
#include "win32/file_dialogs.h"
#include "win32/labels.h"
#include "win32/resource.h"
#include "win32/side_dialogs.h"
#include "win32/texts.h"
#include "win32/wide.h"
#include "win32/window_place.h"

namespace kavesh::win32 {
namespace {


constexpr UINT ABOUT_COMMAND = 0x0010;
constexpr std::size_t PATH_ROOM = 32768;

std::wstring mac_label(const MacAddress& mac) { return wide(station::mac_label(mac)); }

std::wstring printable(const char* text) { return wide(printable_text(text)); }

std::wstring now_text() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  wchar_t text[16];
  swprintf(text, 16, L"%02u:%02u:%02u", now.wHour, now.wMinute, now.wSecond);
  return text;
}

// A message's first paragraph, for a cell or a line of the log.
std::wstring first_paragraph(const std::wstring& text) { return text.substr(0, text.find(L"\r\n")); }

}  // namespace

CKaveshDlg::CKaveshDlg(HINSTANCE instance) : instance_(instance) {
  icon_ = LoadIconW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME));
}

INT_PTR CKaveshDlg::run() {
  return DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_MAIN), nullptr, procedure, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CKaveshDlg::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, l);
    reinterpret_cast<CKaveshDlg*>(l)->window_ = window;
  }
  auto* self = reinterpret_cast<CKaveshDlg*>(GetWindowLongPtrW(window, DWLP_USER));
  return self ? self->handle(message, w, l) : FALSE;
}

INT_PTR CKaveshDlg::handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_INITDIALOG: return init_dialog(), TRUE;
    case WM_COMMAND:
      if (HIWORD(w) == BN_CLICKED || HIWORD(w) == 0) command(LOWORD(w));
      return TRUE;
    case WM_SIZE: return layout_.resize(), devices_.fill_width(), TRUE;
    case WM_GETMINMAXINFO: return layout_.limit(*reinterpret_cast<MINMAXINFO*>(l)), TRUE;
    case WM_CTLCOLORSTATIC: return color_static(reinterpret_cast<HDC>(w), reinterpret_cast<HWND>(l));
    case WM_SYSCOMMAND:
      if ((w & 0xFFF0) != ABOUT_COMMAND) return FALSE;
      show_about(instance_, window_);
      return TRUE;
    case WM_DROPFILES: return drop_files(reinterpret_cast<HDROP>(w)), TRUE;
    case WM_JOB_DONE: return job_done(*reinterpret_cast<Job*>(w)), TRUE;
    case WM_JOB_PROGRESS: return job_progress(*reinterpret_cast<const Progress*>(w)), TRUE;
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(l);
      if (header.idFrom != IDC_RESULTS) return FALSE;
      if (header.code == NM_DBLCLK) return on_details(), TRUE;
      const std::optional<LRESULT> result = devices_.notify(header);
      if (result) SetWindowLongPtrW(window_, DWLP_MSGRESULT, *result);
      return result.has_value();
    }
    default: return FALSE;
  }
}

void CKaveshDlg::init_dialog() {
  const HMENU menu = GetSystemMenu(window_, FALSE);
  if (const std::wstring about = text(StringId::about); menu && !about.empty()) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, ABOUT_COMMAND, about.c_str());
  }
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  SetWindowTextW(window_, text(StringId::title).c_str());
  SetDlgItemTextW(window_, IDC_PATH, wide(settings_.value(station::PATH_SETTING, "")).c_str());
  progress_.create(instance_, window_);
  const TextOf text_of = [](StringId id) { return std::string(string_text(id, view_language())); };
  devices_.attach(GetDlgItem(window_, IDC_RESULTS), column_titles(text_of));
  log_.attach(GetDlgItem(window_, IDC_LOG));
  product_font_ = bold_font_of(GetDlgItem(window_, IDC_PRODUCT));
  SendDlgItemMessageW(window_, IDC_PRODUCT, WM_SETFONT, reinterpret_cast<WPARAM>(product_font_.get()), FALSE);
  layout_.attach(window_, {{IDC_FILE_GROUP, Anchor::stretch, Anchor::near_edge},
                           {IDC_PRODUCT, Anchor::stretch, Anchor::near_edge},
                           {IDC_PATH, Anchor::stretch, Anchor::near_edge},
                           {IDC_OPEN, Anchor::far_edge, Anchor::near_edge},
                           {IDC_CONVERT, Anchor::far_edge, Anchor::near_edge},
                           {IDC_SEARCH_GROUP, Anchor::stretch, Anchor::near_edge},
                           {IDC_SEARCH, Anchor::far_edge, Anchor::near_edge},
                           {IDC_RESULTS_GROUP, Anchor::stretch, Anchor::stretch},
                           {IDC_RESULTS, Anchor::stretch, Anchor::stretch},
                           {IDC_VERIFY, Anchor::near_edge, Anchor::far_edge},
                           {IDC_DETAILS, Anchor::far_edge, Anchor::far_edge},
                           {IDC_BACK_UP, Anchor::far_edge, Anchor::far_edge},
                           {IDC_SAVE_LOG, Anchor::far_edge, Anchor::far_edge},
                           {IDC_WRITE, Anchor::stretch, Anchor::far_edge},
                           {IDC_LOG, Anchor::stretch, Anchor::far_edge}});
  const int rows = std::atoi(settings_.value(station::ROWS_SETTING, "").c_str());
  station_.library().set_table_capacity(rows > 0 ? rows : station::DIALOG_TABLE_ROWS);
  set_texts();
  fill_interfaces();
  restore_settings();
}

void CKaveshDlg::set_texts() {
  set_labels(window_, [](StringId id) { return std::string(string_text(id, view_language())); });
}

// "All interfaces" and each adapter the searches use, by name and address.
void CKaveshDlg::fill_interfaces() {
  const HWND combo = GetDlgItem(window_, IDC_INTERFACE);
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text(StringId::all_interfaces).c_str()));
  std::vector<platform::HostAddress> adapters;
  list_usable_adapters(adapters);
  const std::string remembered = settings_.value(station::INTERFACE_SETTING, "");
  int chosen = 0;
  interface_addresses_ = {platform::Ipv4Octets{}};
  for (const platform::HostAddress& a : adapters) {
    interface_addresses_.push_back(a.address);
    const std::string address = platform::dotted(a.address);
    const std::wstring label = wide(a.name) + L" (" + wide(address) + L")";
    const auto at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
    if (address == remembered) chosen = static_cast<int>(at);
  }
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

void CKaveshDlg::restore_settings() {
  restore_place(window_, settings_.value(station::GEOMETRY_SETTING, ""), layout_.smallest());
  const bool by_address = settings_.value(station::SEARCH_MODE_SETTING, "all") == "address";
  CheckRadioButton(window_, IDC_SEARCH_ALL, IDC_SEARCH_ADDRESS, by_address ? IDC_SEARCH_ADDRESS : IDC_SEARCH_ALL);
  SetDlgItemTextW(window_, IDC_ADDRESS, wide(settings_.value(station::ADDRESS_SETTING, "10.1.0.1")).c_str());
  SetDlgItemTextW(window_, IDC_PORT, wide(settings_.value(station::PORT_SETTING, "50005")).c_str());
  CheckDlgButton(window_, IDC_VERIFY, settings_.value(station::VERIFY_SETTING, "true") == "true" ? BST_CHECKED : BST_UNCHECKED);
  apply_search_mode();
}

void CKaveshDlg::keep_settings() {
  settings_.set_value(station::GEOMETRY_SETTING, normal_place(window_));
  settings_.set_value(station::SEARCH_MODE_SETTING, IsDlgButtonChecked(window_, IDC_SEARCH_ADDRESS) ? "address" : "all");
  settings_.set_value(station::ADDRESS_SETTING, narrow(item_text(IDC_ADDRESS)));
  settings_.set_value(station::PORT_SETTING, narrow(item_text(IDC_PORT)));
  settings_.set_value(station::VERIFY_SETTING, IsDlgButtonChecked(window_, IDC_VERIFY) ? "true" : "false");
}

void CKaveshDlg::apply_search_mode() {
  const bool one_address = IsDlgButtonChecked(window_, IDC_SEARCH_ADDRESS) == BST_CHECKED;
  EnableWindow(GetDlgItem(window_, IDC_ADDRESS), one_address);
  EnableWindow(GetDlgItem(window_, IDC_PORT), one_address);
}

void CKaveshDlg::command(int id) {
  switch (id) {
    case IDOK: return on_enter();
    case IDCANCEL: return confirm_exit();
    case IDC_OPEN: return on_open();
    case IDC_SEARCH: return on_search();
    case IDC_WRITE: return on_write();
    case IDC_DETAILS: return on_details();
    case IDC_BACK_UP: return on_back_up();
    case IDC_SAVE_LOG: return on_save_log();
    case IDC_SEARCH_ALL:
    case IDC_SEARCH_ADDRESS: return apply_search_mode();
    case IDC_VERIFY:
      return settings_.set_value(station::VERIFY_SETTING, IsDlgButtonChecked(window_, IDC_VERIFY) ? "true" : "false");
    default: return;
  }
}

// Enter runs the command of the group that has the focus, as in the Qt
// dialog: Search in the search group, Write in the list; elsewhere nothing.
void CKaveshDlg::on_enter() {
  const int focused = GetDlgCtrlID(GetFocus());
  switch (focused) {
    case IDC_SEARCH_ALL:
    case IDC_SEARCH_ADDRESS:
    case IDC_ADDRESS:
    case IDC_PORT:
    case IDC_INTERFACE:
    case IDC_SEARCH: return on_search();
    case IDC_RESULTS: return on_write();
    default: return;
  }
}

// The product's name in blue, as the dialog of old showed it.
INT_PTR CKaveshDlg::color_static(HDC drawing, HWND control) {
  if (GetDlgCtrlID(control) != IDC_PRODUCT) return FALSE;
  SetTextColor(drawing, RGB(0, 0, 192));
  SetBkMode(drawing, TRANSPARENT);
  return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
}

void CKaveshDlg::confirm_exit() {
  if (MessageBoxW(window_, text(StringId::confirm_exit).c_str(), text(StringId::title).c_str(),
                  MB_YESNO | MB_ICONWARNING) != IDYES)
    return;
  keep_settings();
  // A running job still reports; the dialog closes once it has.
  if (station_.busy()) {
    close_when_done_ = true;
    station_.request_stop();
    return;
  }
  EndDialog(window_, IDCANCEL);
}

std::wstring CKaveshDlg::item_text(int id) const {
  const HWND item = GetDlgItem(window_, id);
  std::wstring out(static_cast<std::size_t>(GetWindowTextLengthW(item)) + 1, L'\0');
  GetWindowTextW(item, out.data(), static_cast<int>(out.size()));
  out.resize(out.size() - 1);
  return out;
}

void CKaveshDlg::note(const std::wstring& line) { log_.add_line(now_text() + L"  " + line); }

void CKaveshDlg::warn(StringId id) {
  MessageBoxW(window_, text(id).c_str(), text(StringId::title).c_str(), MB_OK | MB_ICONWARNING);
}

void CKaveshDlg::fail(const std::wstring& message) {
  MessageBoxW(window_, message.c_str(), text(StringId::title).c_str(), MB_OK | MB_ICONERROR);
}

bool CKaveshDlg::ask(const std::wstring& question) {
  return MessageBoxW(window_, question.c_str(), text(StringId::title).c_str(), MB_YESNO) == IDYES;
}

void CKaveshDlg::tell(const std::wstring& message) {
  MessageBoxW(window_, message.c_str(), text(StringId::title).c_str(), MB_OK);
}

// The open file becomes the station's, and its product the label's; a file
// that cannot be read leaves no product shown and nothing to write.
bool CKaveshDlg::open_file_or_report(const std::wstring& path) {
  int system_error = 0;
  const int result = station_.open_file(narrow(path), &system_error);
  const std::shared_ptr<const EnvFile> file = station_.file();
  const std::wstring product = file ? wide(model_name(file->product_code)) : std::wstring();
  SetDlgItemTextW(window_, IDC_PRODUCT, product.c_str());
  InvalidateRect(window_, nullptr, TRUE);
  if (result == ENV_FILE_OK) return note(fill(text(StringId::log_opened), {path, product})), true;
  const StringId id = reader_result_string(result);
  const std::wstring problem = id != StringId::none ? text(id) : wide(station::file_problem(system_error));
  note(path + L": " + problem);
  fail(problem);
  return false;
}

void CKaveshDlg::on_open() {
  const std::wstring chosen = choose_file_to_open(window_, {{string_text(StringId::file_filter, view_language()).data(), {"*.kfg", "*.bin"}}},
                                                  wide(settings_.value(station::PATH_SETTING, "")));
  if (!chosen.empty()) SetDlgItemTextW(window_, IDC_PATH, chosen.c_str());
  const std::wstring path = item_text(IDC_PATH);
  if (!path.empty()) open_file_or_report(path);
}

void CKaveshDlg::drop_files(HDROP drop) {
  std::wstring name(PATH_ROOM, L'\0');
  const UINT length = DragQueryFileW(drop, 0, name.data(), static_cast<UINT>(name.size()));
  DragFinish(drop);
  name.resize(length);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (length == 0 || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  const std::wstring tail = name.size() >= 3 ? name.substr(name.size() - 3) : L"";
  if (_wcsicmp(tail.c_str(), L"kfg") != 0 && _wcsicmp(tail.c_str(), L"bin") != 0) return;
  SetDlgItemTextW(window_, IDC_PATH, name.c_str());
  settings_.set_value(station::PATH_SETTING, narrow(name));
  // The dropped file is opened as the open command would.
  open_file_or_report(name);
}

void CKaveshDlg::on_search() {
  const bool by_address = IsDlgButtonChecked(window_, IDC_SEARCH_ADDRESS) == BST_CHECKED;
  station::SearchRequest request;
  if (by_address) {
    // What was typed is checked first: the operator is told what to type.
    const StringId refusal =
        station::check_typed_search(narrow(item_text(IDC_ADDRESS)), narrow(item_text(IDC_PORT)), request);
    if (refusal != StringId::none) {
      SetFocus(GetDlgItem(window_, refusal == StringId::port_refused ? IDC_PORT : IDC_ADDRESS));
      return warn(refusal);
    }
  }
  // The adapter as the list was filled: its address is kept with its line.
  const auto chosen = SendDlgItemMessageW(window_, IDC_INTERFACE, CB_GETCURSEL, 0, 0);
  if (chosen > 0 && static_cast<std::size_t>(chosen) < interface_addresses_.size())
    request.interface_address = interface_addresses_[static_cast<std::size_t>(chosen)];
  settings_.set_value(station::INTERFACE_SETTING, chosen > 0 ? platform::dotted(request.interface_address) : "");
  keep_settings();
  start(text(StringId::searching), 3,
        {.work = [this, request](DeviceLibrary& library, std::atomic<bool>&) {
           const station::CallOutcome outcome = station::search(library, request);
           job_.result = outcome.result;
           job_.error = outcome.error;
         },
         .done = [this, by_address] { show_search_result(job_.result == 1, by_address); }});
}

bool CKaveshDlg::start(const std::wstring& what, int seconds, Job job) {
  job_ = std::move(job);
  progress_.show(what, seconds);
  EnableWindow(window_, FALSE);
  const int error = station_.start([this](DeviceLibrary& library, std::atomic<bool>& stop) { job_.work(library, stop); },
                                   [this] { SendMessageW(window_, WM_JOB_DONE, reinterpret_cast<WPARAM>(&job_), 0); });
  if (error == 0) return true;
  EnableWindow(window_, TRUE);
  progress_.hide();
  fail(error_text(error));
  return false;
}

void CKaveshDlg::job_done(Job& job) {
  EnableWindow(window_, TRUE);
  progress_.hide();
  if (job.result == -1) fail(error_text(job.error));
  if (job.done) std::exchange(job.done, {})();
  if (close_when_done_) EndDialog(window_, IDCANCEL);
}

void CKaveshDlg::job_progress(const Progress& progress) {
  if (progress.verifying) {
    progress_.set_text(text(StringId::verifying));
    return progress_.restart_bar();
  }
  const station::Attempt& outcome = *progress.attempt;
  const std::wstring word = wide(station::outcome_word(outcome, view_language()));
  const std::wstring problem = first_paragraph(wide(station::outcome_problem(outcome, view_language())));
  const auto row = std::find_if(rows_.begin(), rows_.end(), [&](const station::DeviceRow& r) { return r.device.mac == progress.device->mac; });
  if (row != rows_.end()) {
    row->status = narrow(now_text() + L"  " + word + (problem.empty() ? L"" : L": " + problem));
    row->failed = !outcome.succeeded();
    devices_.show_row(static_cast<std::size_t>(row - rows_.begin()), *row);
  }
  note(mac_label(progress.device->mac) + L": " + word + (problem.empty() ? L"" : L" - " + problem));
  batch_.count(outcome);
  if (batch_.devices.size() < 2) return;
  wchar_t rate[32];
  swprintf(rate, 32, L"%.1f", batch_.devices_per_second(platform::tick_ms()));
  progress_.set_detail(fill(text(StringId::batch_progress), {std::to_wstring(batch_.done),
                                                             std::to_wstring(batch_.devices.size()),
                                                             std::to_wstring(batch_.failed), rate}));
}

// The list holds what the search found and nothing from before: a search
// that finds nothing, or fails, empties it (and says so).
void CKaveshDlg::show_search_result(bool answered, bool by_address) {
  rows_.clear();
  if (answered)
    for (const DeviceSummary& d : station_.library().rows())
      if (!by_address || d.list_kind == LIST_DIRECTED) rows_.push_back(row_of(d));
  devices_.show_rows(rows_);
  note(fill(text(StringId::log_search), {std::to_wstring(rows_.size())}));
  if (!answered) return;
  if (rows_.empty()) return fail(text(StringId::no_device_found));
  if (const int left_out = station_.library().devices_left_out(); left_out > 0)
    MessageBoxW(window_,
                fill(text(StringId::devices_left_out),
                     {std::to_wstring(left_out), std::to_wstring(station_.library().table_capacity())})
                    .c_str(),
                text(StringId::title).c_str(), MB_OK | MB_ICONWARNING);
}

station::DeviceRow CKaveshDlg::row_of(const DeviceSummary& d) const {
  station::DeviceRow row{.device = d, .mac = station::mac_label(d.mac), .address = printable_text(d.host.data()),
                         .model = printable_text(d.model_label.data()), .comment = printable_text(d.comment.data()), .firmware = {}, .adapter = {}, .status = {}};
  auto details = std::make_unique<DeviceDetails>();
  if (station_.library().details(d, *details)) {
    row.firmware = production::firmware_text(details->env);
    row.adapter = printable_text(details->local_interface.data());
  }
  if (is_ambiguous(d))
    row.status = narrow(fill(text(StringId::ambiguous_status),
                  {printable(d.host.data()) + L":" + std::to_wstring(d.sender_port), printable(d.second_sender.data())}));
  if (platform::Ipv4Octets a{}; platform::parse_dotted(row.address, a))
    row.address_order = (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) | a[3];
  return row;
}

std::vector<DeviceSummary> CKaveshDlg::selected_devices() const {
  std::vector<DeviceSummary> devices;
  for (std::size_t at : devices_.selected()) {
    if (at >= rows_.size()) break;
    const DeviceSummary& kept = rows_[at].device;
    const DeviceSummary* now = station_.library().find_row(kept.mac);
    devices.push_back(now ? *now : kept);
  }
  return devices;
}

bool CKaveshDlg::one_device_selected(DeviceSummary& device) {
  const std::vector<DeviceSummary> devices = selected_devices();
  if (devices.size() != 1) return warn(StringId::select_product), false;
  device = devices.front();
  return true;
}

void CKaveshDlg::on_write() {
  const std::wstring path = item_text(IDC_PATH);
  if (path.empty()) return warn(StringId::open_file_first);
  const std::vector<DeviceSummary> devices = selected_devices();
  if (devices.empty()) return warn(StringId::select_product);
  if (!open_file_or_report(path)) return;
  if (refuse_other_products(devices)) return;
  if (!ask(write_question(devices))) return;
  write_devices(devices);
}

bool CKaveshDlg::refuse_other_products(const std::vector<DeviceSummary>& devices) {
  const auto mismatches = station::product_mismatches(station_.library(), devices, *station_.file());
  if (mismatches.empty()) return false;
  const std::wstring path = item_text(IDC_PATH);
  const std::wstring refusal = wide(station::product_refusal(
      mismatches.front(), narrow(path.substr(path.find_last_of(L"\\/") + 1)), view_language()));
  note(refusal);
  fail(refusal);
  return true;
}

std::wstring CKaveshDlg::write_question(const std::vector<DeviceSummary>& devices) const {
  const std::wstring path = item_text(IDC_PATH);
  return wide(station::write_question(devices, narrow(path.substr(path.find_last_of(L"\\/") + 1)),
                                      narrow(item_text(IDC_PRODUCT)), view_language()));
}

// The station's write, as the command line's (no retries); each device's
// row shows its outcome until the next search.
void CKaveshDlg::write_devices(const std::vector<DeviceSummary>& devices) {
  batch_ = {devices, {}, {}, 0, 0, platform::tick_ms()};
  const bool verify = IsDlgButtonChecked(window_, IDC_VERIFY) == BST_CHECKED;
  const bool several = devices.size() > 1;
  const std::wstring target = several ? fill(text(StringId::devices_count), {std::to_wstring(devices.size())})
                                      : mac_label(devices.front().mac);
  start(fill(text(StringId::writing_into), {target}), station::DIALOG_WRITE_SECONDS,
        {.work =
             [this, verify](DeviceLibrary& library, std::atomic<bool>& stop) {
               const station::WriteHooks hooks{
                   .device_done =
                       [this](const DeviceSummary& device, const station::Attempt& attempt) {
                         const Progress progress{&device, &attempt, false};
                         SendMessageW(window_, WM_JOB_PROGRESS, reinterpret_cast<WPARAM>(&progress), 0);
                       },
                   .verifying =
                       [this] {
                         const Progress progress{nullptr, nullptr, true};
                         SendMessageW(window_, WM_JOB_PROGRESS, reinterpret_cast<WPARAM>(&progress), 0);
                       },
                   .record_said = [this](const std::string& said) { batch_.record_notes.push_back(said); }};
               batch_.outcomes = station::write_file(
                   station_, library, batch_.devices, {},
                   {.verify = verify, .retries = 0, .parallel = station::DIALOG_PARALLEL_WRITES, .port = 0}, stop,
                   hooks);
               job_.result = 1;
             },
         .done = [this] { show_write_result(); }});
  if (several) progress_.offer_cancel([this] { station_.request_stop(); });
  else progress_.show_elapsed(true);
}

void CKaveshDlg::show_write_result() {
  std::vector<MacAddress> written;
  for (const DeviceSummary& d : batch_.devices) written.push_back(d.mac);
  refresh_rows(written);
  for (const std::string& said : batch_.record_notes) note(wide(said));
  if (batch_.devices.size() > 1) {
    station::Results results;
    std::vector<station::Outcome> outcomes;
    for (std::size_t k = 0; k < batch_.devices.size() && k < batch_.outcomes.size(); ++k) {
      const station::Attempt& outcome = batch_.outcomes[k];
      outcomes.push_back(station::outcome_of(outcome));
      results.rows.push_back({batch_.devices[k].mac, summary_line(batch_.devices[k]), station::outcome_word(outcome, view_language()),
                      narrow(first_paragraph(wide(station::outcome_problem(outcome, view_language())))), station::outcome_of(outcome)});
    }
    results.summary = station::outcome_summary(outcomes, view_language());
    results.title = narrow(text(StringId::write_results));
    results.columns = {narrow(text(StringId::column_device)), narrow(text(StringId::column_result)), narrow(text(StringId::column_message))};
    results.failures_only = narrow(text(StringId::failures_only));
    results.close = narrow(text(StringId::ok));
    note(wide(results.summary));
    return show_results(instance_, window_, results, [this](const std::vector<MacAddress>& macs) { devices_.select(macs); });
  }
  if (batch_.outcomes.empty()) return;
  const station::Attempt& outcome = batch_.outcomes.front();
  if (const std::string problem = station::outcome_problem(outcome, view_language()); !problem.empty())
    return fail(wide(problem));
  tell(outcome.verified ? wide(station::outcome_word(outcome, view_language())) : text(StringId::write_done));
}

// The rows of `macs` as the library lists them now; the others stay as they were.
void CKaveshDlg::refresh_rows(const std::vector<MacAddress>& macs) {
  for (std::size_t k = 0; k < rows_.size(); ++k) {
    if (std::find(macs.begin(), macs.end(), rows_[k].device.mac) == macs.end()) continue;
    if (const DeviceSummary* now = station_.library().find_row(rows_[k].device.mac)) {
      station::DeviceRow fresh = row_of(*now);
      fresh.status = std::move(rows_[k].status);
      fresh.failed = rows_[k].failed;
      rows_[k] = std::move(fresh);
    }
    devices_.show_row(k, rows_[k]);
  }
}

void CKaveshDlg::on_details() {
  DeviceSummary device{};
  if (!one_device_selected(device)) return;
  const std::optional<std::string> view = station::details_text(station_, device, view_language());
  if (!view) return fail(text(StringId::no_product_information));
  std::wstring shown = wide(station::with_mac_label(*view, device.mac));
  for (std::size_t at = shown.find(L'\n'); at != std::wstring::npos; at = shown.find(L'\n', at + 2))
    shown.insert(at, 1, L'\r');
  show_details(instance_, window_, fill(text(StringId::details_title), {mac_label(device.mac)}), shown,
               text(StringId::close));
}

void CKaveshDlg::on_back_up() {
  DeviceSummary device{};
  if (!one_device_selected(device)) return;
  const std::wstring target =
      choose_file_to_save(window_, {{"*.kfg", {"*.kfg"}}}, wide(production::backup_name(device.mac)));
  if (target.empty()) return;
  auto outcome = std::make_shared<station::BackupOutcome>();
  start(text(StringId::searching), 3,
        {.work = [outcome, device, path = narrow(target)](DeviceLibrary& library, std::atomic<bool>&) {
           *outcome = station::back_up(library, device, path, platform::local_time_now());
         },
         .done = [this, outcome, device, target] {
           refresh_rows({device.mac});
           std::wstring problem;
           if (!outcome->search.succeeded()) problem = error_text(outcome->search.error);
           else if (!outcome->backup.kept())
             problem = wide(station::backup_problem(outcome->backup, view_language()));
           const std::wstring kept = fill(text(StringId::backup_kept), {mac_label(device.mac), target});
           note(problem.empty() ? kept : mac_label(device.mac) + L": " + first_paragraph(problem));
           if (!problem.empty()) return fail(problem);
           tell(kept);
         }});
}

// The writes since the program started, in the command line's report form.
void CKaveshDlg::on_save_log() {
  const std::wstring target = choose_file_to_save(window_, {{string_text(StringId::log_files, view_language()).data(), {"*.jsonl"}}}, L"kavesh-log.jsonl");
  if (target.empty()) return;
  std::ofstream out(std::filesystem::path(target), std::ios::binary | std::ios::trunc);
  for (const std::string& line : station_.record().kept_lines()) out << line;
  out.flush();
  if (!out) return fail(error_text(static_cast<int>(GetLastError())));
  tell(fill(text(StringId::log_saved), {target}));
}

}  // namespace kavesh::win32
