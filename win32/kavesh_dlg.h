#pragma once
// The operator's dialog on Windows (template 102): the same commands,
// checks, jobs, history and settings as the Qt dialog, from the station
// core; the view only shows and asks. One job at a time runs on the
// station's worker, which reports its end with WM_JOB_DONE and waits until
// the dialog has handled it.

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "kavesh/device_library.h"
#include "kavesh/net.h"
#include "station/commands.h"
#include "station/line_write.h"
#include "station/station.h"
#include "strings/string_table.h"
#include "win32/device_list.h"
#include "win32/fonts.h"
#include "win32/layout.h"
#include "win32/log_pane.h"
#include "win32/progress_dialog.h"
#include "win32/registry_settings.h"

namespace kavesh::win32 {

class CKaveshDlg {
 public:
  explicit CKaveshDlg(HINSTANCE instance);
  // Shows the dialog modally until the operator confirms the exit.
  INT_PTR run();

 private:
  // One job: its work on the worker, what the dialog does once it ended.
  struct Job {
    std::function<void(DeviceLibrary&, std::atomic<bool>&)> work;
    std::function<void()> done;
    int result = 0;
    int error = 0;
  };
  // What the worker tells while a write runs.
  struct Progress {
    const DeviceSummary* device = nullptr;  // a device is done (its attempt below), or
    const station::Attempt* attempt = nullptr;
    bool verifying = false;                 // the verification starts
  };
  // A device's row: kept as the search found it (firmware and adapter too),
  // so that a device a later search no longer lists keeps what it showed.
  station::DeviceRow row_of(const DeviceSummary& device) const;

  static INT_PTR CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  INT_PTR handle(UINT message, WPARAM w, LPARAM l);
  void init_dialog();
  void set_texts();
  void fill_interfaces();
  void restore_settings();
  void keep_settings();
  void apply_search_mode();
  void command(int id);
  void on_enter();
  INT_PTR color_static(HDC drawing, HWND control);
  void confirm_exit();

  void on_open();
  void on_search();
  void on_write();
  void on_details();
  void on_back_up();
  void on_save_log();
  void drop_files(HDROP drop);

  bool start(const std::wstring& text, int seconds, Job job);
  void job_done(Job& job);
  void job_progress(const Progress& progress);
  void show_search_result(bool answered, bool by_address);
  void write_devices(const std::vector<DeviceSummary>& devices);
  void show_write_result();
  void refresh_rows(const std::vector<MacAddress>& macs);

  bool open_file_or_report(const std::wstring& path);
  bool refuse_other_products(const std::vector<DeviceSummary>& devices);
  std::wstring write_question(const std::vector<DeviceSummary>& devices) const;
  std::vector<DeviceSummary> selected_devices() const;
  bool one_device_selected(DeviceSummary& device);

  std::wstring item_text(int id) const;
  void note(const std::wstring& line);
  void warn(StringId id);
  void fail(const std::wstring& text);
  bool ask(const std::wstring& text);
  void tell(const std::wstring& text);

  HINSTANCE instance_;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  RegistrySettings settings_;
  station::Station station_{settings_};
  ProgressDialog progress_;
  Job job_;
  bool close_when_done_ = false;
  std::vector<station::DeviceRow> rows_;
  DeviceList devices_;
  LogPane log_;
  Layout layout_;
  Font product_font_;
  // The address of each line of the interface chooser (the first: every adapter).
  std::vector<platform::Ipv4Octets> interface_addresses_;
  station::DialogWrite batch_;
};

}  // namespace kavesh::win32
