#pragma once
// The main dialog: the environment file, the device search, the results list
// and the write command.

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "console/job_record.h"
#include "console/lib_wnd.h"
#include "console/msg_dlg.h"
#include "console/station_settings.h"
#include "console/results_dlg.h"
#include "kavesh/env_file.h"
#include "kavesh/device_library.h"
#include "production/verify.h"

namespace Ui {
class KaveshDialog;
}

namespace kavesh {

class CMyStatic;

class CKaveshDlg : public QDialog, public JobDoneReceiver {
 public:
  explicit CKaveshDlg(QWidget* parent = nullptr);
  ~CKaveshDlg() override;

  // The commands behind the buttons, also reachable for tests.
  void on_open();
  void on_search();
  void on_write();
  void on_convert();
  void on_details();
  void on_back_up();
  void drop_paths(const QStringList& paths);
  void show_about();

  int on_job_done(JobRecord* record) override;
  QObject* receiver_object() override { return this; }

  CMsgDlg& progress() { return *progress_; }
  CLibWnd& job_holder() { return *job_holder_; }
  Ui::KaveshDialog& ui() { return *ui_; }
  const EnvFile& loaded_file() const { return *loaded_file_; }

  void accept() override;  // Enter does nothing
  void reject() override;  // Escape and closing ask first

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void init_dialog();
  void set_texts();
  void fill_interfaces();
  void apply_search_mode();
  void show_progress(const QString& text, int seconds);
  void end_progress();
  bool start(const JobRecord& record);
  void refill_results_list();
  void show_write_outcome(const JobRecord& record);
  std::vector<DeviceSummary> selected_devices();
  bool one_device_selected(DeviceSummary& device);
  void write_many(const std::vector<DeviceSummary>& devices);
  void verify_written_device();
  void show_verification(const production::Verification& verification);
  std::vector<ResultLine> batch_result_lines() const;
  void redraw_results_list();
  // Runs `work` on the worker behind the progress window; `done` follows on this thread.
  void start_task(const QString& text, std::function<void()> work, std::function<void()> done);
  bool read_file_or_report(const QString& path, EnvFile& file);
  QString path_text() const;

  std::unique_ptr<Ui::KaveshDialog> ui_;
  std::unique_ptr<EnvFile> loaded_file_;
  // A window of its own: it stays enabled, framed and drawn as active while
  // the dialog under it is disabled for the job.
  std::unique_ptr<CMsgDlg> progress_;
  CLibWnd* job_holder_ = nullptr;
  CMyStatic* product_label_ = nullptr;
  QString ip_text_ = QStringLiteral("10.1.0.1");
  QString port_text_ = QStringLiteral("50005");
  QtStationSettings settings_;
  // The station under the dialog: its device library and worker.
  station::Station station_{settings_};
  bool close_when_done_ = false;
  std::function<void()> task_done_;
  DeviceSummary written_device_{};
  production::Verification verification_;
  // A write to several devices: who, and how each went (its last attempt).
  struct BatchRun {
    std::vector<DeviceSummary> devices;
    std::vector<station::Attempt> outcomes;
  } batch_;
};

// The port box read as a signed decimal number: leading blanks and a sign
// taken, reading stops at the first other character, no digits give 0.
int port_from_text(const QString& text);

}  // namespace kavesh
