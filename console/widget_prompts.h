#pragma once
// What the operator is asked and told, as Qt's widgets ask and tell it:
// message boxes, file dialogs, the address question, the results of a
// write to several devices and a device's details, over the main dialog.

#include <QWidget>

#include "station/operator_ports.h"

namespace kavesh {

class CWidgetPrompts : public station::OperatorPrompts {
 public:
  explicit CWidgetPrompts(QWidget* parent) : parent_(parent) {}

  bool ask(const std::string& question) override;
  void tell(const std::string& text, station::Notice notice) override;
  std::string choose_file_to_open(const std::vector<station::FileFilter>& filters, const std::string& initial) override;
  std::string choose_file_to_save(const std::vector<station::FileFilter>& filters, const std::string& proposed) override;
  station::AddressChoice choose_addresses(const station::AddressQuestion& question) override;
  void show_results(const station::Results& results,
                    const std::function<void(const std::vector<MacAddress>&)>& select) override;
  void show_details(const std::string& title, const std::string& text) override;

 private:
  QWidget* parent_;
};

// "Environment files (*.kfg *.bin);;*.bin (*.bin)": the filters as Qt's file dialogs take them.
QString qt_filter(const std::vector<station::FileFilter>& filters);

}  // namespace kavesh
