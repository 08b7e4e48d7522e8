#include "console/results_dlg.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "console/texts.h"
#include "station/messages.h"

namespace kavesh {
namespace {

constexpr int LINE_ROLE = Qt::UserRole;  // the row's place in the lines, kept through sorting

QTableWidgetItem* cell(const QString& text, std::size_t line) {
  auto* item = new QTableWidgetItem(text);
  item->setData(LINE_ROLE, static_cast<qulonglong>(line));
  return item;
}

}  // namespace

QString results_summary(const std::vector<ResultLine>& lines) {
  std::vector<station::Outcome> outcomes;
  for (const ResultLine& line : lines) outcomes.push_back(line.kind);
  return QString::fromStdString(station::outcome_summary(outcomes, console_language()));
}

CResultsDlg::CResultsDlg(QWidget* parent, const std::vector<ResultLine>& lines, SelectDevices select)
    : QDialog(parent), lines_(lines), select_(std::move(select)) {
  setObjectName("resultsDialog");
  setWindowTitle(text_of(StringId::write_results));
  summary_ = new QLabel(results_summary(lines_), this);
  summary_->setObjectName("resultsSummary");
  failures_only_ = new QCheckBox(text_of(StringId::failures_only), this);
  table_ = new QTableWidget(static_cast<int>(lines_.size()), 3, this);
  table_->setHorizontalHeaderLabels(
      {text_of(StringId::column_device), text_of(StringId::column_result), text_of(StringId::column_message)});
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->hide();
  for (std::size_t k = 0; k < lines_.size(); ++k) {
    const ResultLine& line = lines_[k];
    const int row = static_cast<int>(k);
    QTableWidgetItem* device = cell(line.device, k);
    device->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QTableWidgetItem* result = cell(line.result, k);
    if (!line.succeeded) result->setForeground(QColor(192, 0, 0));
    table_->setItem(row, 0, device);
    table_->setItem(row, 1, result);
    table_->setItem(row, 2, cell(line.message, k));
  }
  table_->setSortingEnabled(true);
  table_->resizeColumnsToContents();
  table_->horizontalHeader()->setStretchLastSection(true);
  connect(failures_only_, &QCheckBox::toggled, this, &CResultsDlg::show_failures_only);
  connect(table_, &QTableWidget::itemSelectionChanged, this, &CResultsDlg::select_devices);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summary_);
  layout->addWidget(failures_only_);
  layout->addWidget(table_);
  layout->addWidget(buttons);
  resize(760, 360);
}

void CResultsDlg::show_failures_only(bool on) {
  for (int row = 0; row < table_->rowCount(); ++row) {
    const auto line = table_->item(row, 0)->data(LINE_ROLE).toULongLong();
    table_->setRowHidden(row, on && lines_[line].succeeded);
  }
}

void CResultsDlg::select_devices() {
  if (!select_) return;
  std::vector<MacAddress> macs;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows())
    macs.push_back(lines_[table_->item(index.row(), 0)->data(LINE_ROLE).toULongLong()].mac);
  select_(macs);
}

}  // namespace kavesh
