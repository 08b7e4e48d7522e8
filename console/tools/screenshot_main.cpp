// kavesh-screenshot: pictures of the console against a running fleet. Opens
// the file given, searches every device, writes the file into all of them
// and saves: the confirmation naming the devices (PREFIX-confirm.png), the
// results table with its summary (PREFIX-results.png), the main dialog with
// each device's outcome (PREFIX.png) and with its activity log shown
// (PREFIX-log.png), a device's details (PREFIX-details.png) and the About
// box (PREFIX-about.png). Used by scripts/screenshot under Xvfb; not installed.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include "console/about_dlg.h"
#include "console/details_dlg.h"
#include "console/kavesh_app.h"
#include "console/kavesh_dlg.h"
#include "console/operator_dialogs.h"
#include "kavesh/key_base.h"
#include "ui_kavesh_dlg.h"

namespace {

void save_window(QWidget& window, const QString& path) {
  window.show();
  QApplication::processEvents();
  window.grab().save(path);
  window.close();
}

// Opens the file given, answers every question with yes (photographing the
// write's confirmation), and photographs the details and the results
// instead of waiting on them.
class ScriptedDialogs : public kavesh::OperatorDialogs {
 public:
  ScriptedDialogs(QString file, QString prefix) : file_(std::move(file)), prefix_(std::move(prefix)) {}
  bool message(QWidget* parent, const QString& text, kavesh::MessageIcon, kavesh::MessageButtons buttons) override {
    if (buttons == kavesh::MessageButtons::yes_no && !confirm_shot_) {
      QMessageBox box(QMessageBox::Question, parent->windowTitle(), text, QMessageBox::Yes | QMessageBox::No, parent);
      save_window(box, prefix_ + "-confirm.png");
      confirm_shot_ = true;
    }
    return true;
  }
  QString open_file(QWidget*, const QString&, const QString&) override { return file_; }
  QString save_file(QWidget*, const QString&, const QString&) override { return {}; }
  void show_details(QWidget* parent, const QString& title, const QString& text) override {
    kavesh::CDetailsDlg details(parent, title, text);
    save_window(details, prefix_ + "-details.png");
  }
  void show_results(QWidget* parent, const std::vector<kavesh::ResultLine>& lines,
                    const kavesh::SelectDevices& select) override {
    kavesh::CResultsDlg results(parent, lines, select);
    save_window(results, prefix_ + "-results.png");
    results_shown = true;
  }
  bool results_shown = false;

 private:
  QString file_;
  QString prefix_;
  bool confirm_shot_ = false;
};

// The pictures of the dialog once the write has reported.
void photograph_after_write(kavesh::CKaveshDlg& dialog, const QString& prefix) {
  dialog.ui().resultsTable->clearSelection();
  QApplication::processEvents();
  dialog.grab().save(prefix + ".png");
  dialog.ui().logButton->setChecked(true);
  QApplication::processEvents();
  dialog.grab().save(prefix + "-log.png");
  dialog.ui().logButton->setChecked(false);
  dialog.select_devices({dialog.devices().device(dialog.shown_rows().at(1)).mac});
  dialog.on_details();
  kavesh::CAboutDlg about(&dialog);
  save_window(about, prefix + "-about.png");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const QString prefix = QString::fromLocal8Bit(argv[1]);
  QApplication app(argc, argv);
  app.setOrganizationName("VarnelSystems");
  app.setApplicationName("kavesh-screenshot");
  kavesh::register_console_resources();
  kavesh::install_qt_translations(app);
  if (!kavesh::configure_key_base().empty()) return 2;
  kavesh::CKaveshDlg dialog;
  dialog.resize(760, 640);
  ScriptedDialogs scripted(QString::fromLocal8Bit(argv[2]), prefix);
  kavesh::set_operator_dialogs(&scripted);
  dialog.show();
  dialog.on_open();
  QTimer::singleShot(300, [&] { dialog.on_search(); });
  bool written = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (dialog.job_holder().job_running() || dialog.devices().rowCount() == 0) return;
    if (!written) {
      written = true;
      dialog.ui().resultsTable->selectAll();
      dialog.on_write();
      return;
    }
    if (!scripted.results_shown) return;
    poll.stop();
    QTimer::singleShot(300, [&] {
      photograph_after_write(dialog, prefix);
      app.quit();
    });
  });
  poll.start(200);
  QTimer::singleShot(60000, &app, &QApplication::quit);
  return app.exec() == 0 && scripted.results_shown ? 0 : 1;
}
