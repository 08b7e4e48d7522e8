#pragma once
// The progress dialog over the main dialog while a job runs: a line of
// text, a bar that fills in a fixed time (the job's deadline) then waits
// full, and a line of detail: the elapsed time against the deadline, or
// what a write to many devices has done so far. A job that can stop early
// has a Cancel button.

#include <QBasicTimer>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <functional>

namespace kavesh {

class CMsgDlg : public QDialog {
 public:
  static constexpr int TIMER_ID = 1000;
  static constexpr int TICK_MS = 100;

  explicit CMsgDlg(QWidget* parent = nullptr);

  void set_text(const QString& text);
  QString text() const { return text_->text(); }
  // Each tick shows the elapsed time against the bar's seconds.
  void show_elapsed(bool on) { show_elapsed_ = on; }
  void set_detail(const QString& text) { detail_->setText(text); }
  QString detail() const { return detail_->text(); }
  // A Cancel button that runs `cancel` once; none when `cancel` is empty.
  void offer_cancel(std::function<void()> cancel);
  QPushButton& cancel_button() { return *cancel_; }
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
  QLabel* detail_;
  QPushButton* cancel_;
  std::function<void()> on_cancel_;
  bool show_elapsed_ = false;
  QBasicTimer timer_;
  int seconds_ = 0;
  int steps_ = 0;
  int tick_ = 0;
};

}  // namespace kavesh
