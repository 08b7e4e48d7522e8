#pragma once
// The application: starts the socket layer, chooses where the user's
// settings live, and runs the main dialog.

#include <QApplication>

namespace kavesh {

// Makes the console's resources (the program icon) available; once is enough.
void register_console_resources();

// Qt's own texts (standard buttons, file dialogs) in the interface's
// language: installs Qt's translation into `app` when the language is
// Korean. The translator installed, or null (English, or none found).
QObject* install_qt_translations(QCoreApplication& app);

class CKaveshApp : public QApplication {
 public:
  CKaveshApp(int& argc, char** argv);
  // Returns the program's exit status.
  int init_instance();
};

}  // namespace kavesh
