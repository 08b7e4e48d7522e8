#pragma once
// The main dialog: a view of the operator session. It holds the widgets
// (the file, the search boxes, the table of devices, the write command, the
// activity log), maps their events to the session's commands, and draws
// what the session shows; the settings live in QSettings.

#include <QDialog>
#include <memory>
#include <vector>

#include "console/device_table_model.h"
#include "console/line_panel.h"
#include "console/msg_dlg.h"
#include "console/station_settings.h"
#include "console/widget_prompts.h"
#include "station/operator_session.h"

class QPushButton;
class QSortFilterProxyModel;

namespace Ui {
class KaveshDialog;
}

namespace kavesh {

class CMyStatic;

class CKaveshDlg : public QDialog, public station::OperatorView {
 public:
  // `prompts`: what asks and tells the operator (null: Qt's own dialogs).
  explicit CKaveshDlg(QWidget* parent = nullptr, station::OperatorPrompts* prompts = nullptr);
  // The session goes first: its worker stops before any widget it posts to.
  ~CKaveshDlg() override;

  // The commands behind the buttons, also reachable for tests.
  void on_open();
  void on_search();
  void on_write();
  void on_convert();
  void on_details();
  void on_back_up();
  void on_save_log();
  void on_line();
  void drop_paths(const QStringList& paths);
  void show_about();

  station::OperatorSession& session() { return *session_; }
  CMsgDlg& progress() { return *progress_; }
  Ui::KaveshDialog& ui() { return *ui_; }
  DeviceTableModel& devices() { return *model_; }
  // The table's rows as shown (sorted and filtered), the session's row of each.
  std::vector<int> shown_rows() const;

  // The view.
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
  CLinePanel& line_panel() { return *line_panel_; }
  QPushButton& line_button() { return *line_button_; }

  void accept() override;  // Enter runs the focused group's command (keyPressEvent)
  void reject() override;  // Escape and closing ask first

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void init_table();
  void init_line();
  void connect_commands();
  void set_texts();
  void fill_interfaces();
  void restore_settings();
  void keep_settings();
  void apply_search_mode();
  void show_log(bool on);
  station::SearchForm search_form() const;
  std::vector<std::size_t> selected_rows() const;
  std::string path_text() const;

  std::unique_ptr<Ui::KaveshDialog> ui_;
  CWidgetPrompts own_prompts_{this};
  station::OperatorPrompts& prompts_;
  CMyStatic* product_label_ = nullptr;
  CLinePanel* line_panel_ = nullptr;
  QPushButton* line_button_ = nullptr;
  DeviceTableModel* model_ = nullptr;
  QSortFilterProxyModel* shown_ = nullptr;
  std::unique_ptr<CMsgDlg> progress_;
  QtStationSettings settings_;
  bool closing_ = false;
  std::unique_ptr<station::OperatorSession> session_;
};

}  // namespace kavesh
