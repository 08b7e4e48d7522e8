#pragma once
// The application: starts the socket layer, chooses where the user's
// settings live, and runs the main dialog.

#include <QApplication>

namespace kavesh {

// Makes the console's resources (the program icon) available; once is enough.
void register_console_resources();

class CKaveshApp : public QApplication {
 public:
  CKaveshApp(int& argc, char** argv);
  // Returns the program's exit status.
  int init_instance();
};

}  // namespace kavesh
