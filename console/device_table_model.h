#pragma once
// The devices found, as the dialog's table shows them: one row per device
// with its hardware address, address, model, comment, firmware, adapter and
// the outcome of the last command sent to it since the search. The rows
// are the dialog's own: a verifying search that lists fewer devices changes
// the rows of the devices written and leaves the others as they were.

#include <QAbstractTableModel>
#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "kavesh/device_library.h"

namespace kavesh {

enum class DeviceColumn : int { mac, address, model, comment, firmware, adapter, status, count };

// The outcome a row shows, and when it came.
struct DeviceStatus {
  QString text;
  QString time;  // hh:mm:ss, local
  bool failed = false;
};

class DeviceTableModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The rows of the library's table that a search found (those of
  // `list_kind` alone, when given), or none after a search that failed:
  // the statuses go.
  void replace_all(const DeviceLibrary& library, bool answered = true, std::optional<int> list_kind = {});
  // The rows of `macs` as the library lists them now (after a verifying
  // search); a device it no longer lists keeps its row.
  void refresh(const DeviceLibrary& library, const std::vector<MacAddress>& macs);
  void set_status(const MacAddress& mac, const DeviceStatus& status);

  const DeviceSummary& device(int row) const { return rows_[static_cast<std::size_t>(row)].summary; }
  std::optional<int> row_of(const MacAddress& mac) const;
  const DeviceStatus* status(const MacAddress& mac) const;

 private:
  struct Row {
    DeviceSummary summary;
    QString firmware;
    QString adapter;
    DeviceStatus status;
  };
  static Row row_from(const DeviceLibrary& library, const DeviceSummary& summary, DeviceDetails& scratch);
  QString cell(const Row& row, DeviceColumn column) const;

  std::vector<Row> rows_;
  std::map<MacAddress, std::size_t> index_;
};

// "00:1A:2B:00:00:05": a hardware address as the dialog writes it everywhere.
QString mac_label(const MacAddress& mac);

}  // namespace kavesh
