#include "win32/kavesh_dlg.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "win32/address_dialog.h"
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
// Work the session posts to this thread: the first parameter is null, the
// second a heap-held std::function that the handler runs and frees.
constexpr UINT WM_POSTED = WM_APP + 1;
constexpr COLORREF PRODUCT_TEXT = RGB(0, 0, 192);
// The commands closed while a job runs; Cancel is the progress window's,
// Stop and Retry the line panel's, and closing stays open.
constexpr int COMMANDS[] = {IDC_OPEN,    IDC_CONVERT, IDC_SEARCH,  IDC_WRITE,
                            IDC_LINE,    IDC_DETAILS, IDC_BACK_UP, IDC_SAVE_LOG};

using Posted = std::function<void()>;

void post_to(HWND window, Posted work) {
  auto held = std::make_unique<Posted>(std::move(work));
  if (PostMessageW(window, WM_POSTED, 0, reinterpret_cast<LPARAM>(held.get()))) held.release();
}

void run_posted(LPARAM l) {
  const std::unique_ptr<Posted> work(reinterpret_cast<Posted*>(l));
  (*work)();
}

// Work still queued when the window goes is freed without running.
void drop_posted(HWND window) {
  MSG message{};
  while (PeekMessageW(&message, window, WM_POSTED, WM_POSTED, PM_REMOVE))
    std::unique_ptr<Posted>(reinterpret_cast<Posted*>(message.lParam));
}

// The edit control breaks lines at "\r\n" only.
std::wstring with_windows_line_ends(const std::string& text) {
  std::wstring out;
  for (const wchar_t c : wide(text)) {
    if (c == L'\n' && (out.empty() || out.back() != L'\r')) out += L'\r';
    out += c;
  }
  return out;
}

UINT icon_of(station::Notice notice) {
  switch (notice) {
    case station::Notice::warning: return MB_ICONWARNING;
    case station::Notice::error: return MB_ICONERROR;
    default: return MB_ICONINFORMATION;
  }
}

}  // namespace

CKaveshDlg::CKaveshDlg(HINSTANCE instance) : instance_(instance) {
  icon_ = LoadIconW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME));
}

CKaveshDlg::~CKaveshDlg() { session_.reset(); }

INT_PTR CKaveshDlg::run() {
  return DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_MAIN), nullptr, procedure, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CKaveshDlg::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, l);
    reinterpret_cast<CKaveshDlg*>(l)->window_ = window;
  }
  // Nothing reaches the session before it starts or after it ended (the
  // controls' last notifications while the window is destroyed).
  auto* self = reinterpret_cast<CKaveshDlg*>(GetWindowLongPtrW(window, DWLP_USER));
  return self && (self->session_ || message == WM_INITDIALOG) ? self->handle(message, w, l) : FALSE;
}

INT_PTR CKaveshDlg::handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_INITDIALOG: return init_dialog(), TRUE;
    case WM_POSTED: return run_posted(l), TRUE;
    case WM_COMMAND:
      if (HIWORD(w) == BN_CLICKED || HIWORD(w) == 0) command(LOWORD(w));
      return TRUE;
    case WM_CLOSE: return on_close(), TRUE;
    case WM_SYSCOMMAND:
      if ((w & 0xFFF0) != ABOUT_COMMAND) return FALSE;
      return show_about(instance_, window_), TRUE;
    case WM_HELP: return show_about(instance_, window_), TRUE;
    case WM_DROPFILES: return drop_files(reinterpret_cast<HDROP>(w)), TRUE;
    case WM_NOTIFY: return notify(*reinterpret_cast<const NMHDR*>(l));
    case WM_SIZE: return layout_.resize(), devices_.fill_width(), place_line_panel(), TRUE;
    case WM_GETMINMAXINFO: return layout_.limit(*reinterpret_cast<MINMAXINFO*>(l)), TRUE;
    // The system then rescales the window and its controls (per-monitor awareness, version 2).
    case WM_DPICHANGED: return layout_.rescale(HIWORD(w)), FALSE;
    case WM_DRAWITEM: return line_.draw_item(*reinterpret_cast<const DRAWITEMSTRUCT*>(l));
    case WM_CTLCOLORSTATIC: return color_static(reinterpret_cast<HDC>(w), reinterpret_cast<HWND>(l));
    case WM_DESTROY: return end_session(), FALSE;
    default: return FALSE;
  }
}

INT_PTR CKaveshDlg::notify(const NMHDR& header) {
  if (header.idFrom != IDC_RESULTS && header.idFrom != IDC_LINE_LIST) return FALSE;
  if (header.idFrom == IDC_RESULTS && header.code == NM_DBLCLK) return session_->details(devices_.selected()), TRUE;
  const std::optional<LRESULT> result = header.idFrom == IDC_RESULTS ? devices_.notify(header) : line_.notify(header);
  if (!result) return FALSE;
  SetWindowLongPtrW(window_, DWLP_MSGRESULT, *result);
  return TRUE;
}

void CKaveshDlg::init_dialog() {
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  start_session();
  SetWindowTextW(window_, title().c_str());
  add_about_to_menu();
  const TextOf text_of = [this](StringId id) { return session_->text(id); };
  set_labels(window_, text_of);
  devices_.attach(GetDlgItem(window_, IDC_RESULTS), column_titles(text_of));
  log_.attach(GetDlgItem(window_, IDC_LOG));
  product_font_ = bold_font_of(GetDlgItem(window_, IDC_PRODUCT));
  SendDlgItemMessageW(window_, IDC_PRODUCT, WM_SETFONT, reinterpret_cast<WPARAM>(product_font_.get()), FALSE);
  progress_.create(instance_, window_, station::OperatorSession::TICK_MS, [this] { session_->tick(); },
                   [this] { session_->cancel(); });
  line_.create(window_);
  lay_out();
  place_line_panel();
  fill_adapters();
  restore_form();
}

// The session posts through the window's queue: what the worker hands over
// runs here, in the order it was posted.
void CKaveshDlg::start_session() {
  const HWND window = window_;
  session_ = std::make_unique<station::OperatorSession>(
      settings_, *this, *this, [window](std::function<void()> work) { post_to(window, std::move(work)); },
      view_language());
}

void CKaveshDlg::add_about_to_menu() {
  const HMENU menu = GetSystemMenu(window_, FALSE);
  const std::wstring about = wide(session_->text(StringId::about));
  if (!menu || about.empty()) return;
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, ABOUT_COMMAND, about.c_str());
}

// The table takes the room the window gains; the rows under it follow the
// bottom edge, the buttons at the right the right edge.
void CKaveshDlg::lay_out() {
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
                           {IDC_LINE, Anchor::far_edge, Anchor::far_edge},
                           {IDC_LOG, Anchor::stretch, Anchor::far_edge}});
}

// The line panel stands where the table's group stands, as the layout keeps it.
void CKaveshDlg::place_line_panel() {
  RECT area{};
  GetWindowRect(GetDlgItem(window_, IDC_RESULTS_GROUP), &area);
  MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&area), 2);
  line_.place(area);
}

void CKaveshDlg::fill_adapters() {
  const HWND combo = GetDlgItem(window_, IDC_INTERFACE);
  for (const station::AdapterChoice& a : session_->adapters()) {
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(a.label).c_str()));
    adapter_addresses_.push_back(a.address);
  }
}

void CKaveshDlg::restore_form() {
  const station::RememberedForm form = session_->remembered();
  restore_place(window_, session_->settings().value(station::GEOMETRY_SETTING, ""), layout_.smallest());
  CheckRadioButton(window_, IDC_SEARCH_ALL, IDC_SEARCH_ADDRESS,
                   form.search.by_address ? IDC_SEARCH_ADDRESS : IDC_SEARCH_ALL);
  SetDlgItemTextW(window_, IDC_ADDRESS, wide(form.search.host).c_str());
  SetDlgItemTextW(window_, IDC_PORT, wide(form.search.port).c_str());
  CheckDlgButton(window_, IDC_VERIFY, form.verify ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemTextW(window_, IDC_PATH, wide(form.path).c_str());
  // An adapter since gone: every adapter, the first line.
  const auto chosen = std::find(adapter_addresses_.begin(), adapter_addresses_.end(), form.search.interface_address);
  SendDlgItemMessageW(window_, IDC_INTERFACE, CB_SETCURSEL,
                      chosen == adapter_addresses_.end() ? 0 : chosen - adapter_addresses_.begin(), 0);
  open_address_boxes();
}

void CKaveshDlg::command(int id) {
  const std::string path = narrow(item_text(IDC_PATH));
  switch (id) {
    case IDOK: return on_enter();
    case IDCANCEL: return on_close();
    case IDC_OPEN: return session_->open(path);
    case IDC_CONVERT: return session_->convert(path);
    case IDC_SEARCH: return session_->search(search_form());
    case IDC_WRITE: return session_->write(path, devices_.selected(), verify_checked());
    case IDC_LINE: return session_->start_line(path);
    case IDC_LINE_STOP: return session_->cancel();
    case IDC_LINE_RETRY: return session_->retry_failed();
    case IDC_DETAILS: return session_->details(devices_.selected());
    case IDC_BACK_UP: return session_->back_up(devices_.selected());
    case IDC_SAVE_LOG: return session_->save_log();
    case IDC_SEARCH_ALL:
    case IDC_SEARCH_ADDRESS: return open_address_boxes();
    default: return;
  }
}

// The address and port boxes are open to a search by address only.
void CKaveshDlg::open_address_boxes() {
  const bool by_address = IsDlgButtonChecked(window_, IDC_SEARCH_ADDRESS) == BST_CHECKED;
  EnableWindow(GetDlgItem(window_, IDC_ADDRESS), by_address);
  EnableWindow(GetDlgItem(window_, IDC_PORT), by_address);
}

// Enter runs the command of the group that has the focus, as in the Qt
// dialog: Search in the search group, Write in the table.
void CKaveshDlg::on_enter() {
  switch (GetDlgCtrlID(GetFocus())) {
    case IDC_SEARCH_ALL:
    case IDC_SEARCH_ADDRESS:
    case IDC_ADDRESS:
    case IDC_PORT:
    case IDC_INTERFACE:
    case IDC_SEARCH: return command(IDC_SEARCH);
    case IDC_RESULTS: return command(IDC_WRITE);
    default: return;
  }
}

// Escape, the close box and Alt+F4: the session asks, and closes the window
// (through close_window()) once no job runs.
void CKaveshDlg::on_close() {
  session_->keep(search_form(), verify_checked());
  session_->close();
}

void CKaveshDlg::drop_files(HDROP drop) {
  std::vector<std::string> paths;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT k = 0; k < count; ++k) {
    std::wstring name(DragQueryFileW(drop, k, nullptr, 0) + 1, L'\0');
    name.resize(DragQueryFileW(drop, k, name.data(), static_cast<UINT>(name.size())));
    paths.push_back(narrow(name));
  }
  DragFinish(drop);
  session_->drop(paths);
}

// While the window still stands: the session stops its worker, and what it
// posted but did not run goes with it.
void CKaveshDlg::end_session() {
  session_.reset();
  progress_.hide();
  drop_posted(window_);
}

INT_PTR CKaveshDlg::color_static(HDC drawing, HWND control) const {
  if (GetDlgCtrlID(control) != IDC_PRODUCT) return FALSE;
  SetTextColor(drawing, PRODUCT_TEXT);
  SetBkMode(drawing, TRANSPARENT);
  return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
}

station::SearchForm CKaveshDlg::search_form() const {
  const auto chosen = SendDlgItemMessageW(window_, IDC_INTERFACE, CB_GETCURSEL, 0, 0);
  return {.by_address = IsDlgButtonChecked(window_, IDC_SEARCH_ADDRESS) == BST_CHECKED,
          .host = narrow(item_text(IDC_ADDRESS)),
          .port = narrow(item_text(IDC_PORT)),
          .interface_address = chosen >= 0 && static_cast<std::size_t>(chosen) < adapter_addresses_.size()
                                   ? adapter_addresses_[static_cast<std::size_t>(chosen)]
                                   : std::string()};
}

bool CKaveshDlg::verify_checked() const { return IsDlgButtonChecked(window_, IDC_VERIFY) == BST_CHECKED; }

std::wstring CKaveshDlg::item_text(int id) const {
  const HWND item = GetDlgItem(window_, id);
  std::wstring out(static_cast<std::size_t>(GetWindowTextLengthW(item)) + 1, L'\0');
  GetWindowTextW(item, out.data(), static_cast<int>(out.size()));
  out.resize(out.size() - 1);
  return out;
}

std::wstring CKaveshDlg::title() const { return wide(session_->text(StringId::title)); }

bool CKaveshDlg::ask(const std::string& question) {
  return MessageBoxW(window_, wide(question).c_str(), title().c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void CKaveshDlg::tell(const std::string& text, station::Notice notice) {
  MessageBoxW(window_, wide(text).c_str(), title().c_str(), MB_OK | icon_of(notice));
}

std::string CKaveshDlg::choose_file_to_open(const std::vector<station::FileFilter>& filters,
                                            const std::string& initial) {
  return narrow(win32::choose_file_to_open(window_, filters, wide(initial)));
}

std::string CKaveshDlg::choose_file_to_save(const std::vector<station::FileFilter>& filters,
                                            const std::string& proposed) {
  return narrow(win32::choose_file_to_save(window_, filters, wide(proposed)));
}

station::AddressChoice CKaveshDlg::choose_addresses(const station::AddressQuestion& question) {
  return ask_addresses(instance_, window_, question, title());
}

void CKaveshDlg::show_results(const station::Results& results,
                              const std::function<void(const std::vector<MacAddress>&)>& select) {
  win32::show_results(instance_, window_, results, select);
}

void CKaveshDlg::show_details(const std::string& title_text, const std::string& text) {
  win32::show_details(instance_, window_, wide(title_text), with_windows_line_ends(text),
                      wide(session_->text(StringId::close)));
}

void CKaveshDlg::show_path(const std::string& path) { SetDlgItemTextW(window_, IDC_PATH, wide(path).c_str()); }

void CKaveshDlg::show_product(const std::string& product) {
  SetDlgItemTextW(window_, IDC_PRODUCT, wide(product).c_str());
  // The label draws transparently: what it showed before is painted over.
  RECT place{};
  GetWindowRect(GetDlgItem(window_, IDC_PRODUCT), &place);
  MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&place), 2);
  InvalidateRect(window_, &place, TRUE);
}

void CKaveshDlg::show_rows(const std::vector<station::DeviceRow>& rows) { devices_.show_rows(rows); }

void CKaveshDlg::show_row(std::size_t index, const station::DeviceRow& row) { devices_.show_row(index, row); }

void CKaveshDlg::add_log_line(const std::string& line) { log_.add_line(wide(line)); }

void CKaveshDlg::show_progress(const station::ProgressState& progress) {
  progress_.show(progress, wide(session_->text(StringId::cancel)));
}

void CKaveshDlg::end_progress() { progress_.hide(); }

void CKaveshDlg::set_busy(bool busy) {
  for (const int id : COMMANDS) EnableWindow(GetDlgItem(window_, id), !busy);
  keep_focus_open();
}

// The keyboard's focus leaves a command as it closes or hides (closed, a
// control gives the focus up), for the line panel's commands while it
// shows, else for the table. While the operator works in another program
// the window is not made active for it.
void CKaveshDlg::keep_focus_open() {
  const HWND focus = GetFocus();
  const bool open = focus && focus != window_ && IsWindowEnabled(focus) && IsWindowVisible(focus);
  if (open || GetActiveWindow() != window_) return;
  const HWND next = line_.shown() ? line_.first_open_command() : GetDlgItem(window_, IDC_RESULTS);
  SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
}

void CKaveshDlg::select_devices(const std::vector<MacAddress>& macs) { devices_.select(macs); }

void CKaveshDlg::focus(station::Field field) {
  const HWND box = GetDlgItem(window_, field == station::Field::port ? IDC_PORT : IDC_ADDRESS);
  SetFocus(box);
  SendMessageW(box, EM_SETSEL, 0, -1);
}

void CKaveshDlg::show_line(const station::LineBoard& board) {
  line_.show(board, wide(session_->text(StringId::line_stopping)));
  keep_focus_open();
}

void CKaveshDlg::end_line() {
  line_.hide();
  keep_focus_open();
}

// The system's sounds, which the operator can change: OK for PASS, the
// critical stop for FAIL, the quiet asterisk for SKIPPED.
void CKaveshDlg::sound(station::Verdict verdict) {
  switch (verdict) {
    case station::Verdict::pass: MessageBeep(MB_OK); break;
    case station::Verdict::fail: MessageBeep(MB_ICONHAND); break;
    case station::Verdict::skipped: MessageBeep(MB_ICONASTERISK); break;
  }
}

// The normal place is kept, not a maximised or minimised one.
void CKaveshDlg::close_window() {
  session_->settings().set_value(station::GEOMETRY_SETTING, normal_place(window_));
  EndDialog(window_, IDCANCEL);
}

}  // namespace kavesh::win32
