#include "console/about_dlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>

namespace kavesh {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("aboutDialog");
  setWindowTitle(QStringLiteral("Kavesh 정보"));
  auto* icon = new QLabel(this);
  icon->setPixmap(QIcon(QStringLiteral(":/kavesh/kavesh.svg")).pixmap(32, 32));
  auto* name = new QLabel(QStringLiteral("Kavesh, 버전 1.0"), this);
  auto* second = new QLabel(QStringLiteral("kavesh 2.1.2 — environment writer for Orvix device servers"), this);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("확인"), QDialogButtonBox::AcceptRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QGridLayout(this);
  layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
  layout->addWidget(name, 0, 1);
  layout->addWidget(second, 1, 1);
  layout->addWidget(buttons, 2, 0, 1, 2);
}

}  // namespace kavesh
