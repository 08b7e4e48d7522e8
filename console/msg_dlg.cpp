#include "console/msg_dlg.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "console/texts.h"
#include "station/operator_session.h"

namespace kavesh {

CMsgDlg::CMsgDlg(QWidget* parent, std::function<void()> tick, std::function<void()> cancel)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      tick_(std::move(tick)),
      cancel_job_(std::move(cancel)) {
  setObjectName("progressDialog");
  setWindowTitle(text_of(StringId::title));
  text_ = new QLabel(this);
  text_->setObjectName("progressText");
  text_->setAlignment(Qt::AlignCenter);
  text_->setMinimumSize(440, 48);
  bar_ = new QProgressBar(this);
  bar_->setObjectName("progressBar");
  bar_->setTextVisible(false);
  bar_->setRange(0, 1000);
  detail_ = new QLabel(this);
  detail_->setObjectName("progressDetail");
  detail_->setAlignment(Qt::AlignCenter);
  cancel_ = new QPushButton(text_of(StringId::cancel), this);
  cancel_->setObjectName("progressCancel");
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, [this] { cancel_job_(); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(bar_);
  layout->addWidget(detail_);
  layout->addWidget(cancel_, 0, Qt::AlignHCenter);
}

void CMsgDlg::show_state(const station::ProgressState& state) {
  text_->setText(QString::fromStdString(state.text));
  detail_->setText(QString::fromStdString(state.detail));
  bar_->setValue(state.permille);
  cancel_->setVisible(state.can_cancel);
  cancel_->setEnabled(!state.cancelling);
  if (!timer_.isActive()) timer_.start(station::OperatorSession::TICK_MS, this);
  if (!isVisible()) show();
}

void CMsgDlg::finish() {
  timer_.stop();
  hide();
}

QString CMsgDlg::text() const { return text_->text(); }
QString CMsgDlg::detail() const { return detail_->text(); }

void CMsgDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() == timer_.timerId()) tick_();
  QDialog::timerEvent(event);
}

void CMsgDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && cancel_->isVisible() && cancel_->isEnabled()) return cancel_job_();
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  QDialog::keyPressEvent(event);
}

void CMsgDlg::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (cancel_->isVisible() && cancel_->isEnabled()) cancel_job_();
}

}  // namespace kavesh
