#pragma once
// The progress dialog over the main dialog while a search runs: a line of
// text and a bar that fills in a fixed time, then waits full.

#include <QBasicTimer>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>

namespace kavesh {

class CMsgDlg : public QDialog {
 public:
  static constexpr int TIMER_ID = 1000;
  static constexpr int TICK_MS = 100;

  explicit CMsgDlg(QWidget* parent = nullptr);

  void set_text(const QString& text);
  QString text() const { return text_->text(); }
  void set_seconds(int seconds) { seconds_ = seconds; }
  void start_bar();
  void stop_bar();
  int steps() const { return steps_; }
  int tick() const { return tick_; }
  const QProgressBar& bar() const { return *bar_; }
  void tick_once();

 protected:
  void timerEvent(QTimerEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;  // Enter and Escape do nothing

 private:
  QLabel* text_;
  QProgressBar* bar_;
  QBasicTimer timer_;
  int seconds_ = 0;
  int steps_ = 0;
  int tick_ = 0;
};

}  // namespace kavesh
