#pragma once
// Line mode's panel: the last device's verdict large on its colour (green
// PASS, red FAIL), its reason, hardware address and new address, the
// counts, this job's devices, and Stop and Retry. It draws the session's
// board; its two buttons call back.

#include <QWidget>
#include <functional>

#include "station/operator_ports.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace kavesh {

class CLinePanel : public QWidget {
 public:
  CLinePanel(QWidget* parent, std::function<void()> stop, std::function<void()> retry);
  void show_board(const station::LineBoard& board);

  QLabel& verdict() { return *verdict_; }
  QLabel& counts() { return *counts_; }
  QTableWidget& rows() { return *rows_; }
  QPushButton& stop_button() { return *stop_; }
  QPushButton& retry_button() { return *retry_; }

 private:
  void show_rows(const std::vector<station::LineRow>& rows, std::size_t given);
  void fill_row(int index, const station::LineRow& row);

  QLabel* title_ = nullptr;
  QLabel* verdict_ = nullptr;
  QLabel* reason_ = nullptr;
  QLabel* device_ = nullptr;
  QLabel* counts_ = nullptr;
  QTableWidget* rows_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* retry_ = nullptr;
  std::size_t shown_given_ = 0;
};

}  // namespace kavesh
