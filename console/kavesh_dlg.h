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
#include "station/line_write.h"
#include "station/station.h"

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
  station::Station& station() { return station_; }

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
  std::vector<DeviceSummary> selected_devices();
  bool one_device_selected(DeviceSummary& device);
  bool refuse_other_products(const std::vector<DeviceSummary>& devices);
  void write_devices(const std::vector<DeviceSummary>& devices);
  void show_single_outcome(const station::Attempt& outcome);
  std::vector<ResultLine> batch_result_lines() const;
  void redraw_results_list();
  // Runs `work` on the worker behind the progress window; `done` follows on this thread.
  void start_task(const QString& text, std::function<void()> work, std::function<void()> done);
  bool open_file_or_report(const QString& path);
  QString path_text() const;

  std::unique_ptr<Ui::KaveshDialog> ui_;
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
  // The devices selected when the task started, selected again after it.
  std::vector<MacAddress> kept_selection_;
  // The devices of the last write, and how each went (its last attempt).
  struct BatchRun {
    std::vector<DeviceSummary> devices;
    std::vector<station::Attempt> outcomes;
  } batch_;
};

}  // namespace kavesh
