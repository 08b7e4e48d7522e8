#include "console/address_dlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/texts.h"

namespace kavesh {

CAddressDlg::CAddressDlg(QWidget* parent, const station::AddressQuestion& question) : QDialog(parent) {
  setObjectName("addressDialog");
  setWindowTitle(text_of(StringId::title));
  auto* text = new QLabel(QString::fromStdString(question.text), this);
  text->setWordWrap(true);
  auto* label = new QLabel(QString::fromStdString(question.first_label), this);
  first_ = new QLineEdit(QString::fromStdString(question.proposed_first), this);
  first_->setObjectName("firstAddress");
  label->setBuddy(first_);
  auto* buttons = new QDialogButtonBox(this);
  counted_ = buttons->addButton(QString::fromStdString(question.counted), QDialogButtonBox::AcceptRole);
  same_ = buttons->addButton(QString::fromStdString(question.same), QDialogButtonBox::ActionRole);
  QPushButton* cancel = buttons->addButton(QString::fromStdString(question.cancel), QDialogButtonBox::RejectRole);
  counted_->setDefault(true);
  connect(counted_, &QPushButton::clicked, this, [this] { choose(station::AddressChoice::Kind::counted); });
  connect(same_, &QPushButton::clicked, this, [this] { choose(station::AddressChoice::Kind::same); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(label);
  layout->addWidget(first_);
  layout->addWidget(buttons);
  first_->selectAll();
  first_->setFocus();
}

void CAddressDlg::choose(station::AddressChoice::Kind kind) {
  choice_ = {kind, first_->text().toStdString()};
  accept();
}

}  // namespace kavesh
