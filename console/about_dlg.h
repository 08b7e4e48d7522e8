#pragma once
// The About box: the program's icon, its name and version, and a line of ours.

#include <QDialog>

namespace kavesh {

class CAboutDlg : public QDialog {
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace kavesh
