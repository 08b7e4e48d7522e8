#include "console/device_table_model.h"

#include <QBrush>
#include <QFontDatabase>
#include <memory>

#include "console/texts.h"
#include "production/record_view.h"
#include "station/messages.h"

namespace kavesh {
namespace {

constexpr int COLUMNS = static_cast<int>(DeviceColumn::count);

QString printable(const char* text) { return QString::fromStdString(printable_text(text)); }

}  // namespace

QString mac_label(const MacAddress& mac) { return QString::fromStdString(station::mac_label(mac)); }

int DeviceTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DeviceTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : COLUMNS; }

QString DeviceTableModel::cell(const Row& row, DeviceColumn column) const {
  const DeviceSummary& d = row.summary;
  switch (column) {
    case DeviceColumn::mac: return mac_label(d.mac);
    case DeviceColumn::address: return printable(d.host.data());
    case DeviceColumn::model: return printable(d.model_label.data());
    case DeviceColumn::comment: return printable(d.comment.data());
    case DeviceColumn::firmware: return row.firmware;
    case DeviceColumn::adapter: return row.adapter;
    case DeviceColumn::status:
      if (is_ambiguous(d))
        return text_of(StringId::ambiguous_status)
            .arg(printable(d.host.data()) + ":" + QString::number(d.sender_port), printable(d.second_sender.data()));
      return row.status.text.isEmpty() ? QString() : row.status.time + "  " + row.status.text;
    case DeviceColumn::count: break;
  }
  return {};
}

QVariant DeviceTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= COLUMNS) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  const auto column = static_cast<DeviceColumn>(index.column());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return cell(row, column);
    case Qt::FontRole:
      // A fixed-width face lines up the colons of the hardware addresses.
      if (column == DeviceColumn::mac) return QFontDatabase::systemFont(QFontDatabase::FixedFont);
      return {};
    case Qt::ForegroundRole:
      if (column == DeviceColumn::status && (row.status.failed || is_ambiguous(row.summary)))
        return QBrush(QColor(192, 0, 0));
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

DeviceTableModel::Row DeviceTableModel::row_from(const DeviceLibrary& library, const DeviceSummary& summary,
                                                 DeviceDetails& scratch) {
  Row row{summary, {}, {}, {}};
  if (library.details(summary, scratch)) {
    row.firmware = QString::fromStdString(production::firmware_text(scratch.env));
    row.adapter = printable(scratch.local_interface.data());
  }
  return row;
}

void DeviceTableModel::replace_all(const DeviceLibrary& library, bool answered, std::optional<int> list_kind) {
  beginResetModel();
  rows_.clear();
  index_.clear();
  const auto summaries = answered ? library.rows() : std::span<const DeviceSummary>{};
  rows_.reserve(summaries.size());
  auto scratch = std::make_unique<DeviceDetails>();
  for (const DeviceSummary& summary : summaries) {
    if (list_kind && summary.list_kind != *list_kind) continue;
    index_[summary.mac] = rows_.size();
    rows_.push_back(row_from(library, summary, *scratch));
  }
  endResetModel();
}

void DeviceTableModel::refresh(const DeviceLibrary& library, const std::vector<MacAddress>& macs) {
  auto scratch = std::make_unique<DeviceDetails>();
  for (const MacAddress& mac : macs) {
    const auto found = index_.find(mac);
    const DeviceSummary* now = library.find_row(mac);
    if (found == index_.end() || !now) continue;
    Row& row = rows_[found->second];
    DeviceStatus status = row.status;
    row = row_from(library, *now, *scratch);
    row.status = std::move(status);
    const int at = static_cast<int>(found->second);
    emit dataChanged(index(at, 0), index(at, COLUMNS - 1));
  }
}

void DeviceTableModel::set_status(const MacAddress& mac, const DeviceStatus& status) {
  const auto found = index_.find(mac);
  if (found == index_.end()) return;
  rows_[found->second].status = status;
  const int at = static_cast<int>(found->second);
  const int column = static_cast<int>(DeviceColumn::status);
  emit dataChanged(index(at, column), index(at, column));
}

std::optional<int> DeviceTableModel::row_of(const MacAddress& mac) const {
  const auto found = index_.find(mac);
  if (found == index_.end()) return std::nullopt;
  return static_cast<int>(found->second);
}

const DeviceStatus* DeviceTableModel::status(const MacAddress& mac) const {
  const auto found = index_.find(mac);
  return found == index_.end() ? nullptr : &rows_[found->second].status;
}

}  // namespace kavesh
