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
#include "win32/resource.h"
#include "win32/side_dialogs.h"
#include "win32/texts.h"
#include "win32/wide.h"

namespace kavesh::win32 {
namespace {


constexpr UINT ABOUT_COMMAND = 0x0010;
constexpr std::size_t PATH_ROOM = 32768;

enum Column { MAC_COLUMN, ADDRESS_COLUMN, MODEL_COLUMN, COMMENT_COLUMN, FIRMWARE_COLUMN, ADAPTER_COLUMN, STATUS_COLUMN };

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

// A file name chosen in the system's file dialog; empty when cancelled.
std::wstring choose_file(HWND owner, const std::wstring& filter, const std::wstring& initial, bool saving) {
  std::wstring name = initial;
  name.resize(PATH_ROOM, L'\0');
  // The filter's parts are separated by NULs: "text\0pattern\0\0".
  std::wstring filters = filter;
  const std::size_t open = filters.rfind(L'(');
  const std::wstring pattern = open == std::wstring::npos ? L"*.*" : filters.substr(open + 1, filters.size() - open - 2);
  filters += L'\0' + pattern + L'\0' + L'\0';
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filters.c_str();
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.Flags = OFN_NOCHANGEDIR | (saving ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
  const BOOL chosen = saving ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
  return chosen ? std::wstring(name.c_str()) : std::wstring();
}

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
    case WM_SYSCOMMAND:
      if ((w & 0xFFF0) != ABOUT_COMMAND) return FALSE;
      show_about(instance_, window_);
      return TRUE;
    case WM_DROPFILES: return drop_files(reinterpret_cast<HDROP>(w)), TRUE;
    case WM_JOB_DONE: return job_done(*reinterpret_cast<Job*>(w)), TRUE;
    case WM_JOB_PROGRESS: return job_progress(*reinterpret_cast<const Progress*>(w)), TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(l);
      if (header->idFrom == IDC_RESULTS && header->code == NM_DBLCLK) on_details();
      return TRUE;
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
  const HWND list = GetDlgItem(window_, IDC_RESULTS);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
  add_columns(list,
              {text(StringId::column_mac), text(StringId::column_address), text(StringId::column_model),
               text(StringId::column_comment), text(StringId::column_firmware), text(StringId::column_adapter),
               text(StringId::column_status)},
              {70, 50, 40, 50, 30, 45, 90});
  const int rows = std::atoi(settings_.value(station::ROWS_SETTING, "").c_str());
  station_.library().set_table_capacity(rows > 0 ? rows : station::DIALOG_TABLE_ROWS);
  set_texts();
  fill_interfaces();
  restore_settings();
}

void CKaveshDlg::set_texts() {
  const struct {
    int id;
    StringId text;
  } texts[] = {{IDC_FILE_GROUP, StringId::file_group},
               {IDC_PRODUCT_CAPTION, StringId::product_caption},
               {IDC_OPEN, StringId::open_file},
               {IDC_SEARCH_GROUP, StringId::search},
               {IDC_SEARCH_ALL, StringId::search_all},
               {IDC_SEARCH_ADDRESS, StringId::search_by_address},
               {IDC_SEARCH, StringId::search},
               {IDC_ADDRESS_LABEL, StringId::address_label},
               {IDC_PORT_LABEL, StringId::port_label},
               {IDC_RESULTS_GROUP, StringId::results_group},
               {IDC_WRITE, StringId::write},
               {IDC_INTERFACE_LABEL, StringId::local_interface},
               {IDC_VERIFY, StringId::verify_after_write},
               {IDC_DETAILS, StringId::details},
               {IDC_BACK_UP, StringId::back_up},
               {IDC_SAVE_LOG, StringId::save_log}};
  for (const auto& t : texts) SetDlgItemTextW(window_, t.id, text(t.text).c_str());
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
  int x = 0, y = 0, width = 0, height = 0;
  if (std::sscanf(settings_.value(station::GEOMETRY_SETTING, "").c_str(), "%d,%d,%d,%d", &x, &y, &width, &height) == 4 &&
      width > 0 && height > 0)
    SetWindowPos(window_, nullptr, x, y, width, height, SWP_NOZORDER);
  const bool by_address = settings_.value(station::SEARCH_MODE_SETTING, "all") == "address";
  CheckRadioButton(window_, IDC_SEARCH_ALL, IDC_SEARCH_ADDRESS, by_address ? IDC_SEARCH_ADDRESS : IDC_SEARCH_ALL);
  SetDlgItemTextW(window_, IDC_ADDRESS, wide(settings_.value(station::ADDRESS_SETTING, "10.1.0.1")).c_str());
  SetDlgItemTextW(window_, IDC_PORT, wide(settings_.value(station::PORT_SETTING, "50005")).c_str());
  CheckDlgButton(window_, IDC_VERIFY, settings_.value(station::VERIFY_SETTING, "true") == "true" ? BST_CHECKED : BST_UNCHECKED);
  apply_search_mode();
}

void CKaveshDlg::keep_settings() {
  RECT place{};
  GetWindowRect(window_, &place);
  settings_.set_value(station::GEOMETRY_SETTING, std::to_string(place.left) + "," + std::to_string(place.top) + "," +
                                            std::to_string(place.right - place.left) + "," +
                                            std::to_string(place.bottom - place.top));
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
    case IDOK: return;  // Enter does nothing of its own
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

void CKaveshDlg::note(const std::wstring& line) {
  const HWND log = GetDlgItem(window_, IDC_LOG);
  const auto end = static_cast<WPARAM>(GetWindowTextLengthW(log));
  SendMessageW(log, EM_SETSEL, end, static_cast<LPARAM>(end));
  const std::wstring added = (end == 0 ? L"" : L"\r\n") + now_text() + L"  " + line;
  SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(added.c_str()));
}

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
  const std::wstring chosen = choose_file(window_, text(StringId::file_filter), wide(settings_.value(station::PATH_SETTING, "")),
                                          false);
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
  const auto row = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.device.mac == progress.device->mac; });
  if (row != rows_.end()) {
    row->status = now_text() + L"  " + word + (problem.empty() ? L"" : L": " + problem);
    draw_row(static_cast<int>(row - rows_.begin()));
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
  SendDlgItemMessageW(window_, IDC_RESULTS, LVM_DELETEALLITEMS, 0, 0);
  for (std::size_t k = 0; k < rows_.size(); ++k) draw_row(static_cast<int>(k));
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

CKaveshDlg::Row CKaveshDlg::row_of(const DeviceSummary& device) const {
  Row row{device, {}, {}, {}};
  auto details = std::make_unique<DeviceDetails>();
  if (station_.library().details(device, *details)) {
    row.firmware = wide(production::firmware_text(details->env));
    row.adapter = printable(details->local_interface.data());
  }
  return row;
}

void CKaveshDlg::draw_row(int index) {
  const HWND list = GetDlgItem(window_, IDC_RESULTS);
  const Row& row = rows_[static_cast<std::size_t>(index)];
  const DeviceSummary& d = row.device;
  std::wstring status = row.status;
  if (is_ambiguous(d))
    status = fill(text(StringId::ambiguous_status),
                  {printable(d.host.data()) + L":" + std::to_wstring(d.sender_port), printable(d.second_sender.data())});
  if (index >= static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0))) insert_row(list, index, mac_label(d.mac));
  else set_cell(list, index, MAC_COLUMN, mac_label(d.mac));
  set_cell(list, index, ADDRESS_COLUMN, printable(d.host.data()));
  set_cell(list, index, MODEL_COLUMN, printable(d.model_label.data()));
  set_cell(list, index, COMMENT_COLUMN, printable(d.comment.data()));
  set_cell(list, index, FIRMWARE_COLUMN, row.firmware);
  set_cell(list, index, ADAPTER_COLUMN, row.adapter);
  set_cell(list, index, STATUS_COLUMN, status);
}

std::vector<DeviceSummary> CKaveshDlg::selected_devices() const {
  std::vector<DeviceSummary> devices;
  const HWND list = GetDlgItem(window_, IDC_RESULTS);
  for (int at = -1; (at = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(at),
                                                          LVNI_SELECTED))) >= 0;) {
    if (static_cast<std::size_t>(at) >= rows_.size()) break;
    const DeviceSummary& kept = rows_[static_cast<std::size_t>(at)].device;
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
    std::vector<ResultRow> rows;
    std::vector<station::Outcome> outcomes;
    for (std::size_t k = 0; k < batch_.devices.size() && k < batch_.outcomes.size(); ++k) {
      const station::Attempt& outcome = batch_.outcomes[k];
      outcomes.push_back(station::outcome_of(outcome));
      rows.push_back({wide(summary_line(batch_.devices[k])), wide(station::outcome_word(outcome, view_language())),
                      first_paragraph(wide(station::outcome_problem(outcome, view_language()))), outcome.succeeded()});
    }
    const std::wstring summary = wide(station::outcome_summary(outcomes, view_language()));
    note(summary);
    return show_results(instance_, window_, summary, rows);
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
      std::wstring status = std::move(rows_[k].status);
      rows_[k] = row_of(*now);
      rows_[k].status = std::move(status);
    }
    draw_row(static_cast<int>(k));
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
  show_details(instance_, window_, fill(text(StringId::details_title), {mac_label(device.mac)}), shown);
}

void CKaveshDlg::on_back_up() {
  DeviceSummary device{};
  if (!one_device_selected(device)) return;
  const std::wstring target =
      choose_file(window_, L"*.kfg (*.kfg)", wide(production::backup_name(device.mac)), true);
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
  const std::wstring target = choose_file(window_, text(StringId::log_files), L"kavesh-log.jsonl", true);
  if (target.empty()) return;
  std::ofstream out(std::filesystem::path(target), std::ios::binary | std::ios::trunc);
  for (const std::string& line : station_.record().kept_lines()) out << line;
  out.flush();
  if (!out) return fail(error_text(static_cast<int>(GetLastError())));
  tell(fill(text(StringId::log_saved), {target}));
}

}  // namespace kavesh::win32
