#pragma once
// The outcome of a write to several devices: a summary line, then one row
// per device that sorts by any column and filters to the failures; selecting
// rows selects their devices in the main dialog's list.

#include <QDialog>
#include <functional>
#include <vector>

#include "station/operator_ports.h"

class QCheckBox;
class QLabel;
class QTableWidget;

namespace kavesh {

using SelectDevices = std::function<void(const std::vector<MacAddress>&)>;

class CResultsDlg : public QDialog {
 public:
  CResultsDlg(QWidget* parent, const station::Results& results, SelectDevices select = {});
  QTableWidget& table() { return *table_; }
  QLabel& summary() { return *summary_; }
  QCheckBox& failures_only() { return *failures_only_; }

 private:
  void show_failures_only(bool on);
  void select_devices();

  station::Results results_;
  SelectDevices select_;
  QTableWidget* table_;
  QLabel* summary_;
  QCheckBox* failures_only_;
};

}  // namespace kavesh
