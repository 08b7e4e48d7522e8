#pragma once
// The main dialog: the environment file, the device search, the table of
// devices found with the outcome of each command sent to them, the write
// command, and the activity log.

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "console/device_table_model.h"
#include "console/job_record.h"
#include "console/lib_wnd.h"
#include "console/msg_dlg.h"
#include "console/results_dlg.h"
#include "console/station_settings.h"
#include "kavesh/device_library.h"
#include "kavesh/env_file.h"
#include "station/line_write.h"
#include "station/commands.h"
#include "station/station.h"

class QSortFilterProxyModel;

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
  void on_save_log();
  void drop_paths(const QStringList& paths);
  void show_about();

  int on_job_done(JobRecord* record) override;
  QObject* receiver_object() override { return this; }

  CMsgDlg& progress() { return *progress_; }
  CLibWnd& job_holder() { return *job_holder_; }
  Ui::KaveshDialog& ui() { return *ui_; }
  station::Station& station() { return station_; }
  DeviceTableModel& devices() { return *model_; }
  // The table's rows as shown (sorted and filtered), the model's row of each.
  std::vector<int> shown_rows() const;
  // Selects the devices' rows (those the table shows).
  void select_devices(const std::vector<MacAddress>& macs);

  void accept() override;  // Enter runs the focused group's command (keyPressEvent)
  void reject() override;  // Escape and closing ask first

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void init_dialog();
  void init_table();
  void connect_commands();
  void set_texts();
  void fill_interfaces();
  void restore_settings();
  void keep_settings();
  void apply_search_mode();
  void show_progress(const QString& text, int seconds);
  void end_progress();
  bool start(const JobRecord& record);
  void show_search_result(bool answered, bool by_address);
  std::vector<DeviceSummary> selected_devices();
  bool one_device_selected(DeviceSummary& device);
  bool refuse_other_products(const std::vector<DeviceSummary>& devices);
  QString write_question(const std::vector<DeviceSummary>& devices) const;
  void write_devices(const std::vector<DeviceSummary>& devices);
  void device_written(const DeviceSummary& device, const station::Attempt& outcome);
  void show_write_result();
  void show_single_outcome(const station::Attempt& outcome);
  std::vector<ResultLine> batch_result_lines() const;
  void note(const QString& line);
  void show_log(bool on);
  // Runs `work` on the worker behind the progress window; `done` follows on this thread.
  void start_task(const QString& text, int seconds, std::function<void(std::atomic<bool>& stop)> work,
                  std::function<void()> done);
  bool open_file_or_report(const QString& path);
  QString path_text() const;

  std::unique_ptr<Ui::KaveshDialog> ui_;
  // A window of its own: it stays enabled, framed and drawn as active while
  // the dialog under it is disabled for the job.
  std::unique_ptr<CMsgDlg> progress_;
  CLibWnd* job_holder_ = nullptr;
  CMyStatic* product_label_ = nullptr;
  DeviceTableModel* model_ = nullptr;
  QSortFilterProxyModel* shown_ = nullptr;
  QtStationSettings settings_;
  // The station under the dialog: its device library and worker.
  station::Station station_{settings_};
  bool close_when_done_ = false;
  std::function<void()> task_done_;
  // The devices selected when the task started, selected again after it.
  std::vector<MacAddress> kept_selection_;
  station::DialogWrite batch_;
};

}  // namespace kavesh
