#pragma once
// The outcome of a write to several devices: one line per device.

#include <QDialog>
#include <vector>

class QTableWidget;

namespace kavesh {

struct ResultLine {
  QString device;
  QString result;
  QString message;
  bool succeeded;
};

class CResultsDlg : public QDialog {
 public:
  CResultsDlg(QWidget* parent, const std::vector<ResultLine>& lines);
  QTableWidget& table() { return *table_; }

 private:
  QTableWidget* table_;
};

}  // namespace kavesh
