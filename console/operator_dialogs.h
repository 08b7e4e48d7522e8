#pragma once
// The one seam through which the console asks the operator anything: message
// boxes and file dialogs. Tests put a recorder in its place.

#include <QString>
#include <QWidget>

namespace kavesh {

enum class MessageIcon { none, warning, error };
enum class MessageButtons { ok, yes_no };

class OperatorDialogs {
 public:
  virtual ~OperatorDialogs() = default;
  // True for OK or Yes.
  virtual bool message(QWidget* parent, const QString& text, MessageIcon icon, MessageButtons buttons) = 0;
  // The chosen path, or empty when the operator cancels.
  virtual QString open_file(QWidget* parent, const QString& filter, const QString& initial) = 0;
  virtual QString save_file(QWidget* parent, const QString& filter, const QString& proposed) = 0;
};

OperatorDialogs& operator_dialogs();
// Replaces the dialogs (null: the real ones again).
void set_operator_dialogs(OperatorDialogs* dialogs);

}  // namespace kavesh
