#include "console/details_dlg.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace kavesh {

CDetailsDlg::CDetailsDlg(QWidget* parent, const QString& title, const QString& text) : QDialog(parent) {
  setObjectName("detailsDialog");
  setWindowTitle(title);
  text_ = new QPlainTextEdit(text, this);
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The view lines its values up in columns.
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(buttons);
  resize(560, 520);
}

}  // namespace kavesh
