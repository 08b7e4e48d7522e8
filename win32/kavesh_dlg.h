#pragma once
// The operator's main window on Windows (template 102): a view of the
// station's operator session. It holds the widgets, their layout and the
// registry settings, turns window messages into the session's commands and
// draws what the session says; every decision, check and text is the
// session's. The session's worker reaches this thread only through posted
// messages, and never waits for it.

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "station/operator_session.h"
#include "win32/device_list.h"
#include "win32/fonts.h"
#include "win32/layout.h"
#include "win32/line_panel.h"
#include "win32/log_pane.h"
#include "win32/progress_dialog.h"
#include "win32/registry_settings.h"

namespace kavesh::win32 {

class CKaveshDlg final : public station::OperatorPrompts, public station::OperatorView {
 public:
  explicit CKaveshDlg(HINSTANCE instance);
  ~CKaveshDlg() override;
  CKaveshDlg(const CKaveshDlg&) = delete;
  CKaveshDlg& operator=(const CKaveshDlg&) = delete;
  // Shows the window modally until the session closes it.
  INT_PTR run();

  // What the session asks and tells.
  bool ask(const std::string& question) override;
  void tell(const std::string& text, station::Notice notice) override;
  std::string choose_file_to_open(const std::vector<station::FileFilter>& filters, const std::string& initial) override;
  std::string choose_file_to_save(const std::vector<station::FileFilter>& filters,
                                  const std::string& proposed) override;
  station::AddressChoice choose_addresses(const station::AddressQuestion& question) override;
  void show_results(const station::Results& results,
                    const std::function<void(const std::vector<MacAddress>&)>& select) override;
  void show_details(const std::string& title, const std::string& text) override;

  // What the window shows.
  void show_path(const std::string& path) override;
  void show_product(const std::string& product) override;
  void show_rows(const std::vector<station::DeviceRow>& rows) override;
  void show_row(std::size_t index, const station::DeviceRow& row) override;
  void add_log_line(const std::string& line) override;
  void show_progress(const station::ProgressState& progress) override;
  void end_progress() override;
  void set_busy(bool busy) override;
  void select_devices(const std::vector<MacAddress>& macs) override;
  void focus(station::Field field) override;
  void close_window() override;
  void show_line(const station::LineBoard& board) override;
  void end_line() override;
  void sound(station::Verdict verdict) override;

 private:
  static INT_PTR CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  INT_PTR handle(UINT message, WPARAM w, LPARAM l);
  INT_PTR notify(const NMHDR& header);
  void init_dialog();
  void start_session();
  void add_about_to_menu();
  void lay_out();
  void place_line_panel();
  void keep_focus_open();
  void fill_adapters();
  void restore_form();
  void command(int id);
  void open_address_boxes();
  void on_enter();
  void on_close();
  void drop_files(HDROP drop);
  void end_session();
  INT_PTR color_static(HDC drawing, HWND control) const;

  station::SearchForm search_form() const;
  bool verify_checked() const;
  std::wstring item_text(int id) const;
  std::wstring title() const;

  HINSTANCE instance_;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  RegistrySettings settings_;
  DeviceList devices_;
  LogPane log_;
  LinePanel line_;
  Layout layout_;
  Font product_font_;
  ProgressDialog progress_;
  // The address searched through for each line of the adapter chooser.
  std::vector<std::string> adapter_addresses_;
  // Last, so that it goes first: its worker stops before anything it draws on.
  std::unique_ptr<station::OperatorSession> session_;
};

}  // namespace kavesh::win32
