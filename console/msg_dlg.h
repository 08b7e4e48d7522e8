#pragma once
// The progress window beside the main dialog while a job runs: a line of
// text, a bar, a line of detail (the time against the deadline, or what a
// write to many has done so far) and Cancel, all as the operator session
// gives them. Its clock ticks the session every 100 ms.

#include <QBasicTimer>
#include <QDialog>
#include <functional>

#include "station/operator_ports.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace kavesh {

class CMsgDlg : public QDialog {
 public:
  CMsgDlg(QWidget* parent, std::function<void()> tick, std::function<void()> cancel);

  // Shown (the clock started) or brought up to date.
  void show_state(const station::ProgressState& state);
  void finish();

  QString text() const;
  QString detail() const;
  QPushButton& cancel_button() { return *cancel_; }
  const QProgressBar& bar() const { return *bar_; }

 protected:
  void timerEvent(QTimerEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;  // Escape cancels when Cancel is offered; Enter does nothing
  void closeEvent(QCloseEvent* event) override;   // the window's close button is Cancel too

 private:
  QLabel* text_;
  QProgressBar* bar_;
  QLabel* detail_;
  QPushButton* cancel_;
  std::function<void()> tick_;
  std::function<void()> cancel_job_;
  QBasicTimer timer_;
};

}  // namespace kavesh
