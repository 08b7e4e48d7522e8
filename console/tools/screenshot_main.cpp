// kavesh-screenshot: pictures of the console against a running fleet. Opens
// the file given, searches every device, writes the file into all of them
// and saves: the question of the file's fixed address, each device its own
// counted up (PREFIX-addresses.png), the confirmation naming the devices
// (PREFIX-confirm.png), the progress window while it writes
// (PREFIX-progress.png, over the dialog in PREFIX-writing.png), the results
// table with its summary
// (PREFIX-results.png), the main dialog with each device's outcome
// (PREFIX.png) and with its activity log shown (PREFIX-log.png), a device's
// details (PREFIX-details.png) and the About box (PREFIX-about.png). With
// "line" after the file: Line mode instead, photographed once four devices
// have their verdicts (PREFIX-line.png). Used by scripts/screenshot under
// Xvfb; not installed.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include "console/about_dlg.h"
#include "console/details_dlg.h"
#include "console/kavesh_app.h"
#include "console/kavesh_dlg.h"
#include "console/address_dlg.h"
#include "console/results_dlg.h"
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
// write's confirmation and the address question: each device its own
// address), and photographs the details and the results instead of
// waiting on them.
class ScriptedPrompts : public kavesh::station::OperatorPrompts {
 public:
  ScriptedPrompts(QWidget& parent, QString file, QString prefix)
      : parent_(parent), file_(std::move(file)), prefix_(std::move(prefix)) {}
  bool ask(const std::string& question) override {
    if (!confirm_shot_ && !line) {
      QMessageBox box(QMessageBox::Question, parent_.windowTitle(), QString::fromStdString(question),
                      QMessageBox::Yes | QMessageBox::No, &parent_);
      save_window(box, prefix_ + "-confirm.png");
      confirm_shot_ = true;
    }
    return true;
  }
  void tell(const std::string&, kavesh::station::Notice) override {}
  std::string choose_file_to_open(const std::vector<kavesh::station::FileFilter>&, const std::string&) override {
    return file_.toStdString();
  }
  std::string choose_file_to_save(const std::vector<kavesh::station::FileFilter>&, const std::string&) override {
    return {};
  }
  kavesh::station::AddressChoice choose_addresses(const kavesh::station::AddressQuestion& question) override {
    if (line) return {kavesh::station::AddressChoice::Kind::counted, "10.20.0.1"};
    kavesh::CAddressDlg dialog(&parent_, question);
    dialog.first_box().setText("10.20.0.1");
    save_window(dialog, prefix_ + "-addresses.png");
    return {kavesh::station::AddressChoice::Kind::counted, "10.20.0.1"};
  }
  void show_details(const std::string& title, const std::string& text) override {
    kavesh::CDetailsDlg details(&parent_, QString::fromStdString(title), QString::fromStdString(text));
    save_window(details, prefix_ + "-details.png");
  }
  void show_results(const kavesh::station::Results& results,
                    const std::function<void(const std::vector<kavesh::MacAddress>&)>& select) override {
    kavesh::CResultsDlg dialog(&parent_, results, select);
    save_window(dialog, prefix_ + "-results.png");
    results_shown = true;
  }
  bool results_shown = false;
  bool line = false;

 private:
  QWidget& parent_;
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
  dialog.select_devices({dialog.devices().row(dialog.shown_rows().at(1)).device.mac});
  dialog.on_details();
  kavesh::CAboutDlg about(&dialog);
  save_window(about, prefix + "-about.png");
}

// Line mode until four verdicts are in: the last large, the list below.
int photograph_line(QApplication& app, kavesh::CKaveshDlg& dialog, const QString& prefix) {
  dialog.on_line();
  bool shot = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (dialog.line_panel().rows().rowCount() < 4) return;
    poll.stop();
    QTimer::singleShot(300, [&] {
      dialog.grab().save(prefix + "-line.png");
      shot = true;
      dialog.session().cancel();
      app.quit();
    });
  });
  poll.start(100);
  QTimer::singleShot(60000, &app, &QApplication::quit);
  app.exec();
  return shot ? 0 : 1;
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
  QWidget owner;
  ScriptedPrompts scripted(owner, QString::fromLocal8Bit(argv[2]), prefix);
  kavesh::CKaveshDlg dialog(nullptr, &scripted);
  dialog.resize(900, 640);
  dialog.show();
  dialog.on_open();
  if (argc > 3 && QString::fromLocal8Bit(argv[3]) == QLatin1String("line")) {
    scripted.line = true;
    return photograph_line(app, dialog, prefix);
  }
  QTimer::singleShot(300, [&] { dialog.on_search(); });
  bool written = false;
  bool progress_shot = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // The write's progress, once it has counted some devices.
    if (written && !progress_shot && dialog.progress().isVisible() &&
        !dialog.progress().detail().startsWith(QLatin1Char('0'))) {
      dialog.grab().save(prefix + "-writing.png");
      dialog.progress().grab().save(prefix + "-progress.png");
      progress_shot = true;
    }
    if (dialog.session().busy() || dialog.devices().rowCount() == 0) return;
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
  poll.start(100);
  QTimer::singleShot(60000, &app, &QApplication::quit);
  return app.exec() == 0 && scripted.results_shown ? 0 : 1;
}
