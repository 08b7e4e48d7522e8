#pragma once
// A device's environment as its last search answer shows it, read-only.

#include <QDialog>

class QPlainTextEdit;

namespace kavesh {

class CDetailsDlg : public QDialog {
 public:
  CDetailsDlg(QWidget* parent, const QString& title, const QString& text);
  QPlainTextEdit& text_box() { return *text_; }

 private:
  QPlainTextEdit* text_;
};

}  // namespace kavesh
