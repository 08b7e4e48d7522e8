#include "console/operator_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "console/details_dlg.h"
#include "console/texts.h"

namespace kavesh {
namespace {

class WidgetDialogs : public OperatorDialogs {
 public:
  bool message(QWidget* parent, const QString& text, MessageIcon icon, MessageButtons buttons) override {
    QMessageBox box(parent);
    box.setWindowTitle(text_of(StringId::title));
    box.setText(text);
    box.setIcon(icon == MessageIcon::warning ? QMessageBox::Warning
                : icon == MessageIcon::error ? QMessageBox::Critical
                                             : QMessageBox::NoIcon);
    box.setStandardButtons(buttons == MessageButtons::yes_no ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    const int answer = box.exec();
    return answer == QMessageBox::Yes || answer == QMessageBox::Ok;
  }
  QString open_file(QWidget* parent, const QString& filter, const QString& initial) override {
    return QFileDialog::getOpenFileName(parent, QString(), initial, filter);
  }
  QString save_file(QWidget* parent, const QString& filter, const QString& proposed) override {
    return QFileDialog::getSaveFileName(parent, QString(), proposed, filter);
  }
  void show_details(QWidget* parent, const QString& title, const QString& text) override {
    CDetailsDlg(parent, title, text).exec();
  }
  void show_results(QWidget* parent, const std::vector<ResultLine>& lines, const SelectDevices& select) override {
    CResultsDlg(parent, lines, select).exec();
  }
};

OperatorDialogs* replacement = nullptr;

}  // namespace

OperatorDialogs& operator_dialogs() {
  static WidgetDialogs real;
  return replacement ? *replacement : real;
}

void set_operator_dialogs(OperatorDialogs* dialogs) { replacement = dialogs; }

}  // namespace kavesh
