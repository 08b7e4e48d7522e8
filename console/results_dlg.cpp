#include "console/results_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "console/texts.h"

namespace kavesh {
namespace {

constexpr int LINE_ROLE = Qt::UserRole;  // the row's place in the results, kept through sorting

QTableWidgetItem* cell(const std::string& text, std::size_t line) {
  auto* item = new QTableWidgetItem(QString::fromStdString(text));
  item->setData(LINE_ROLE, static_cast<qulonglong>(line));
  return item;
}

}  // namespace

CResultsDlg::CResultsDlg(QWidget* parent, const station::Results& results, SelectDevices select)
    : QDialog(parent), results_(results), select_(std::move(select)) {
  setObjectName("resultsDialog");
  setWindowTitle(qt(results_.title));
  summary_ = new QLabel(qt(results_.summary), this);
  summary_->setObjectName("resultsSummary");
  failures_only_ = new QCheckBox(qt(results_.failures_only), this);
  table_ = new QTableWidget(static_cast<int>(results_.rows.size()), 3, this);
  QStringList columns;
  for (const std::string& c : results_.columns) columns << qt(c);
  table_->setHorizontalHeaderLabels(columns);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->hide();
  for (std::size_t k = 0; k < results_.rows.size(); ++k) {
    const station::ResultRow& line = results_.rows[k];
    const int row = static_cast<int>(k);
    QTableWidgetItem* device = cell(line.device, k);
    device->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QTableWidgetItem* result = cell(line.word, k);
    if (!line.succeeded()) result->setForeground(QColor(192, 0, 0));
    table_->setItem(row, 0, device);
    table_->setItem(row, 1, result);
    table_->setItem(row, 2, cell(line.problem, k));
  }
  table_->setSortingEnabled(true);
  table_->resizeColumnsToContents();
  table_->horizontalHeader()->setStretchLastSection(true);
  connect(failures_only_, &QCheckBox::toggled, this, &CResultsDlg::show_failures_only);
  connect(table_, &QTableWidget::itemSelectionChanged, this, &CResultsDlg::select_devices);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(qt(results_.close), QDialogButtonBox::AcceptRole)->setDefault(true);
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
    table_->setRowHidden(row, on && results_.rows[line].succeeded());
  }
}

void CResultsDlg::select_devices() {
  if (!select_) return;
  std::vector<MacAddress> macs;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows())
    macs.push_back(results_.rows[table_->item(index.row(), 0)->data(LINE_ROLE).toULongLong()].mac);
  select_(macs);
}

}  // namespace kavesh
