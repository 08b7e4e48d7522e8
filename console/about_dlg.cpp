#include "console/about_dlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>

#include "console/texts.h"
#include "strings/program_version.h"

namespace kavesh {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("aboutDialog");
  setWindowTitle(text_of(StringId::about_title));
  auto* icon = new QLabel(this);
  icon->setObjectName("aboutIcon");
  icon->setPixmap(QIcon(QStringLiteral(":/kavesh/kavesh.svg")).pixmap(48, 48));
  // The one version there is: the build's.
  auto* name = new QLabel(text_of(StringId::about_version).arg(QString::fromLatin1(kavesh::program_version())), this);
  name->setObjectName("aboutVersion");
  auto* purpose = new QLabel(text_of(StringId::about_purpose), this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QGridLayout(this);
  layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
  layout->addWidget(name, 0, 1);
  layout->addWidget(purpose, 1, 1);
  layout->addWidget(buttons, 2, 0, 1, 2);
}

}  // namespace kavesh
