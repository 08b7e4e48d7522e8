// kavesh-screenshot: shows the main dialog, runs a search of every device,
// and saves a picture of the dialog once the list is filled. Used by
// scripts/screenshot under Xvfb; not installed.
#include <QApplication>
#include <QTimer>

#include "console/kavesh_dlg.h"
#include "console/operator_dialogs.h"
#include "envdata/key_base.h"
#include "ui_kavesh_dlg.h"

namespace {

// Opens the file given and answers every question with yes, without windows.
class ScriptedDialogs : public kavesh::OperatorDialogs {
 public:
  explicit ScriptedDialogs(QString file) : file_(std::move(file)) {}
  bool message(QWidget*, const QString&, kavesh::MessageIcon, kavesh::MessageButtons) override { return true; }
  QString open_file(QWidget*, const QString&, const QString&) override { return file_; }
  QString save_file(QWidget*, const QString&, const QString&) override { return {}; }

 private:
  QString file_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const QString target = QString::fromLocal8Bit(argv[1]);
  QApplication app(argc, argv);
  app.setOrganizationName("VarnelSystems");
  app.setApplicationName("kavesh-screenshot");
  if (!kavesh::configure_key_base().empty()) return 2;
  kavesh::CKaveshDlg dialog;
  dialog.resize(560, 600);
  ScriptedDialogs scripted(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
  kavesh::set_operator_dialogs(&scripted);
  dialog.show();
  if (argc > 2) dialog.on_open();
  QTimer::singleShot(300, [&] { dialog.on_search(); });
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (dialog.job_holder().job_running() || dialog.ui().resultsList->count() == 0) return;
    dialog.ui().resultsList->setCurrentRow(1);
    QTimer::singleShot(300, [&] {
      dialog.grab().save(target);
      app.quit();
    });
    poll.stop();
  });
  poll.start(200);
  QTimer::singleShot(20000, &app, &QApplication::quit);
  return app.exec();
}
