#include "console/msg_dlg.h"

#include <QKeyEvent>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <utility>

#include "console/texts.h"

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
  detail_ = new QLabel(this);
  detail_->setObjectName("progressDetail");
  detail_->setAlignment(Qt::AlignCenter);
  cancel_ = new QPushButton(text_of(StringId::cancel), this);
  cancel_->setObjectName("progressCancel");
  cancel_->setAutoDefault(false);
  cancel_->hide();
  connect(cancel_, &QPushButton::clicked, this, [this] {
    cancel_->setEnabled(false);
    if (on_cancel_) std::exchange(on_cancel_, {})();
  });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(bar_);
  layout->addWidget(detail_);
  layout->addWidget(cancel_, 0, Qt::AlignHCenter);
}

void CMsgDlg::offer_cancel(std::function<void()> cancel) {
  on_cancel_ = std::move(cancel);
  cancel_->setText(text_of(StringId::cancel));
  cancel_->setEnabled(true);
  cancel_->setVisible(static_cast<bool>(on_cancel_));
}

void CMsgDlg::set_text(const QString& text) { text_->setText(text); }

void CMsgDlg::start_bar() {
  detail_->clear();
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
  if (show_elapsed_)
    detail_->setText(text_of(StringId::single_progress)
                         .arg(QString::number(tick_ * TICK_MS / 1000.0, 'f', 1), QString::number(seconds_)));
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
