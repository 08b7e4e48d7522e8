#include "console/device_table_model.h"

#include <QBrush>
#include <QColor>
#include <QFontDatabase>

#include "console/texts.h"

namespace kavesh {
namespace {

constexpr int COLUMNS = static_cast<int>(DeviceColumn::count);

QString cell(const station::DeviceRow& row, DeviceColumn column) {
  const std::string* texts[] = {&row.mac,      &row.address, &row.model, &row.comment,
                                &row.firmware, &row.adapter, &row.status};
  return QString::fromStdString(*texts[static_cast<int>(column)]);
}

}  // namespace

int DeviceTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DeviceTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : COLUMNS; }

QVariant DeviceTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= COLUMNS) return {};
  const station::DeviceRow& row = rows_[static_cast<std::size_t>(index.row())];
  const auto column = static_cast<DeviceColumn>(index.column());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return cell(row, column);
    case SORT_ROLE:
      if (column == DeviceColumn::address) return static_cast<qulonglong>(row.address_order);
      return cell(row, column);
    case Qt::FontRole:
      // A fixed-width face lines up the colons of the hardware addresses.
      if (column == DeviceColumn::mac) return QFontDatabase::systemFont(QFontDatabase::FixedFont);
      return {};
    case Qt::ForegroundRole:
      if (column == DeviceColumn::status && (row.failed || is_ambiguous(row.device))) return QBrush(QColor(192, 0, 0));
      return {};
    default: return {};
  }
}

QVariant DeviceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  static constexpr StringId HEADERS[COLUMNS] = {StringId::column_mac,      StringId::column_address,
                                                StringId::column_model,    StringId::column_comment,
                                                StringId::column_firmware, StringId::column_adapter,
                                                StringId::column_status};
  return section >= 0 && section < COLUMNS ? text_of(HEADERS[section]) : QVariant();
}

void DeviceTableModel::set_rows(const std::vector<station::DeviceRow>& rows) {
  beginResetModel();
  rows_ = rows;
  endResetModel();
}

void DeviceTableModel::set_row(std::size_t index, const station::DeviceRow& row) {
  if (index >= rows_.size()) return;
  rows_[index] = row;
  const int at = static_cast<int>(index);
  emit dataChanged(this->index(at, 0), this->index(at, COLUMNS - 1));
}

std::optional<int> DeviceTableModel::row_of(const MacAddress& mac) const {
  for (std::size_t k = 0; k < rows_.size(); ++k)
    if (rows_[k].device.mac == mac) return static_cast<int>(k);
  return std::nullopt;
}

}  // namespace kavesh
