#pragma once
// The devices found, as the dialog's table shows them: the operator
// session's rows (hardware address, address, model, comment, firmware,
// adapter and the outcome of the last command sent), drawn as they are.
// The sort role orders addresses as addresses.

#include <QAbstractTableModel>
#include <QString>
#include <optional>
#include <vector>

#include "station/operator_ports.h"

namespace kavesh {

enum class DeviceColumn : int { mac, address, model, comment, firmware, adapter, status, count };

// What the sorting proxy compares.
inline constexpr int SORT_ROLE = Qt::UserRole;

class DeviceTableModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void set_rows(const std::vector<station::DeviceRow>& rows);
  void set_row(std::size_t index, const station::DeviceRow& row);

  const station::DeviceRow& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
  std::optional<int> row_of(const MacAddress& mac) const;

 private:
  std::vector<station::DeviceRow> rows_;
};

}  // namespace kavesh
