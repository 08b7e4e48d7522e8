#include "console/msg_dlg.h"

#include <QKeyEvent>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace kavesh {

CMsgDlg::CMsgDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("progressDialog");
  setWindowModality(Qt::ApplicationModal);
  text_ = new QLabel(QStringLiteral("Static"), this);
  text_->setObjectName("progressText");
  text_->setAlignment(Qt::AlignCenter);
  text_->setMinimumSize(440, 48);
  bar_ = new QProgressBar(this);
  bar_->setObjectName("progressBar");
  bar_->setTextVisible(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(bar_);
}

void CMsgDlg::set_text(const QString& text) { text_->setText(text); }

void CMsgDlg::start_bar() {
  steps_ = seconds_ * 1000 / TICK_MS;
  tick_ = 0;
  bar_->setRange(0, steps_);
  bar_->setValue(0);
  timer_.start(TICK_MS, this);
}

void CMsgDlg::stop_bar() { timer_.stop(); }

void CMsgDlg::tick_once() {
  ++tick_;
  if (tick_ <= steps_) bar_->setValue(tick_);
}

void CMsgDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() == timer_.timerId()) tick_once();
  QDialog::timerEvent(event);
}

void CMsgDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  QDialog::keyPressEvent(event);
}

}  // namespace kavesh
