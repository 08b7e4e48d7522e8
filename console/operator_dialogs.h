#pragma once
// The one seam through which the console asks or tells the operator
// anything: message boxes, file dialogs, a device's details and the results
// of a write to several devices. Tests put a recorder in its place.

#include <QString>
#include <QWidget>
#include <vector>

#include "console/results_dlg.h"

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
  virtual void show_details(QWidget* parent, const QString& title, const QString& text) = 0;
  // `select` hears the devices of the rows the operator selects.
  virtual void show_results(QWidget* parent, const std::vector<ResultLine>& lines, const SelectDevices& select) = 0;
};

OperatorDialogs& operator_dialogs();
// Replaces the dialogs (null: the real ones again).
void set_operator_dialogs(OperatorDialogs* dialogs);

}  // namespace kavesh
