// kavesh-screenshot: pictures of the console against a running fleet. Shows
// the main dialog, searches every device and saves PREFIX.png once the list
// is filled; then the selected device's details (PREFIX-details.png), the
// About box (PREFIX-about.png) and the result table of a write into every
// device listed (PREFIX-results.png). Used by scripts/screenshot under Xvfb;
// not installed.
#include <QApplication>
#include <QListWidget>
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

// Opens the file given, answers every question with yes, and photographs
// the details and the results instead of waiting on them.
class ScriptedDialogs : public kavesh::OperatorDialogs {
 public:
  ScriptedDialogs(QString file, QString prefix) : file_(std::move(file)), prefix_(std::move(prefix)) {}
  bool message(QWidget*, const QString&, kavesh::MessageIcon, kavesh::MessageButtons) override { return true; }
  QString open_file(QWidget*, const QString&, const QString&) override { return file_; }
  QString save_file(QWidget*, const QString&, const QString&) override { return {}; }
  void show_details(QWidget* parent, const QString& title, const QString& text) override {
    kavesh::CDetailsDlg details(parent, title, text);
    save_window(details, prefix_ + "-details.png");
  }
  void show_results(QWidget* parent, const std::vector<kavesh::ResultLine>& lines) override {
    kavesh::CResultsDlg results(parent, lines);
    save_window(results, prefix_ + "-results.png");
    results_shown = true;
  }
  bool results_shown = false;

 private:
  QString file_;
  QString prefix_;
};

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
  dialog.resize(560, 600);
  ScriptedDialogs scripted(QString::fromLocal8Bit(argv[2]), prefix);
  kavesh::set_operator_dialogs(&scripted);
  dialog.show();
  dialog.on_open();
  QTimer::singleShot(300, [&] { dialog.on_search(); });
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (dialog.job_holder().job_running() || dialog.ui().resultsList->count() == 0) return;
    poll.stop();
    dialog.ui().resultsList->setCurrentRow(1);
    QTimer::singleShot(300, [&] {
      dialog.grab().save(prefix + ".png");
      dialog.on_details();
      kavesh::CAboutDlg about(&dialog);
      save_window(about, prefix + "-about.png");
      dialog.ui().resultsList->selectAll();
      dialog.on_write();
    });
  });
  poll.start(200);
  QTimer done;
  QObject::connect(&done, &QTimer::timeout, [&] {
    if (scripted.results_shown) app.quit();
  });
  done.start(200);
  QTimer::singleShot(60000, &app, &QApplication::quit);
  return app.exec() == 0 && scripted.results_shown ? 0 : 1;
}
