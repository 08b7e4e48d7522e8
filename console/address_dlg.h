#pragma once
// The question asked when the file gives one fixed address and several
// devices are written: a box for the first address, and a button for each
// answer (count up from it, the same address for all, cancel).

#include <QDialog>

#include "station/operator_ports.h"

class QLineEdit;
class QPushButton;

namespace kavesh {

class CAddressDlg : public QDialog {
 public:
  CAddressDlg(QWidget* parent, const station::AddressQuestion& question);
  station::AddressChoice choice() const { return choice_; }
  QLineEdit& first_box() { return *first_; }
  QPushButton& counted_button() { return *counted_; }
  QPushButton& same_button() { return *same_; }

 private:
  void choose(station::AddressChoice::Kind kind);

  QLineEdit* first_;
  QPushButton* counted_;
  QPushButton* same_;
  station::AddressChoice choice_;
};

}  // namespace kavesh
