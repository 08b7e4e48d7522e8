#include "console/widget_prompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "console/address_dlg.h"
#include "console/details_dlg.h"
#include "console/results_dlg.h"
#include "console/texts.h"

namespace kavesh {
namespace {

QMessageBox::Icon icon_of(station::Notice notice) {
  switch (notice) {
    case station::Notice::warning: return QMessageBox::Warning;
    case station::Notice::error: return QMessageBox::Critical;
    case station::Notice::information: break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

QString qt_filter(const std::vector<station::FileFilter>& filters) {
  QStringList parts;
  for (const station::FileFilter& f : filters) {
    QStringList patterns;
    for (const std::string& p : f.patterns) patterns << qt(p);
    parts << qt(f.label) + " (" + patterns.join(' ') + ")";
  }
  return parts.join(";;");
}

bool CWidgetPrompts::ask(const std::string& question) {
  QMessageBox box(QMessageBox::NoIcon, text_of(StringId::title), qt(question), QMessageBox::Yes | QMessageBox::No,
                  parent_);
  return box.exec() == QMessageBox::Yes;
}

void CWidgetPrompts::tell(const std::string& text, station::Notice notice) {
  QMessageBox box(icon_of(notice), text_of(StringId::title), qt(text), QMessageBox::Ok, parent_);
  box.exec();
}

std::string CWidgetPrompts::choose_file_to_open(const std::vector<station::FileFilter>& filters,
                                                const std::string& initial) {
  return QFileDialog::getOpenFileName(parent_, QString(), qt(initial), qt_filter(filters)).toStdString();
}

std::string CWidgetPrompts::choose_file_to_save(const std::vector<station::FileFilter>& filters,
                                                const std::string& proposed) {
  return QFileDialog::getSaveFileName(parent_, QString(), qt(proposed), qt_filter(filters)).toStdString();
}

station::AddressChoice CWidgetPrompts::choose_addresses(const station::AddressQuestion& question) {
  CAddressDlg dialog(parent_, question);
  dialog.exec();
  return dialog.choice();
}

void CWidgetPrompts::show_results(const station::Results& results,
                                  const std::function<void(const std::vector<MacAddress>&)>& select) {
  CResultsDlg(parent_, results, select).exec();
}

void CWidgetPrompts::show_details(const std::string& title, const std::string& text) {
  CDetailsDlg(parent_, qt(title), qt(text)).exec();
}

}  // namespace kavesh
