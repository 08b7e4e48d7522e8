#include "console/results_dlg.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "console/texts.h"

namespace kavesh {

CResultsDlg::CResultsDlg(QWidget* parent, const std::vector<ResultLine>& lines) : QDialog(parent) {
  setObjectName("resultsDialog");
  setWindowTitle(text_of(StringId::write_results));
  table_ = new QTableWidget(static_cast<int>(lines.size()), 3, this);
  table_->setHorizontalHeaderLabels(
      {text_of(StringId::column_device), text_of(StringId::column_result), text_of(StringId::column_message)});
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->hide();
  for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
    const ResultLine& line = lines[static_cast<std::size_t>(row)];
    auto* result = new QTableWidgetItem(line.result);
    if (!line.succeeded) result->setForeground(QColor(192, 0, 0));
    table_->setItem(row, 0, new QTableWidgetItem(line.device));
    table_->setItem(row, 1, result);
    table_->setItem(row, 2, new QTableWidgetItem(line.message));
  }
  table_->resizeColumnsToContents();
  table_->horizontalHeader()->setStretchLastSection(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_);
  layout->addWidget(buttons);
  resize(760, 320);
}

}  // namespace kavesh
