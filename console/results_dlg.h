#pragma once
// The outcome of a write to several devices: a summary line, then one row
// per device that sorts by any column and filters to the failures; selecting
// rows selects their devices in the main dialog's list.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <functional>
#include <vector>

#include "kavesh/device_library.h"
#include "station/line_write.h"

class QTableWidget;

namespace kavesh {

struct ResultLine {
  QString device;
  QString result;
  QString message;
  bool succeeded;
  station::Outcome kind = station::Outcome::failed;
  MacAddress mac{};
};

// "254 written and verified, 2 failed": the counts that are not zero.
QString results_summary(const std::vector<ResultLine>& lines);

using SelectDevices = std::function<void(const std::vector<MacAddress>&)>;

class CResultsDlg : public QDialog {
 public:
  CResultsDlg(QWidget* parent, const std::vector<ResultLine>& lines, SelectDevices select = {});
  QTableWidget& table() { return *table_; }
  QLabel& summary() { return *summary_; }
  QCheckBox& failures_only() { return *failures_only_; }

 private:
  void show_failures_only(bool on);
  void select_devices();

  std::vector<ResultLine> lines_;
  SelectDevices select_;
  QTableWidget* table_;
  QLabel* summary_;
  QCheckBox* failures_only_;
};

}  // namespace kavesh
