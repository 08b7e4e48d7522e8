#pragma once
// The application: starts the socket layer, chooses where the user's
// settings live, and runs the main dialog.

#include <QApplication>

namespace kavesh {

class CKaveshApp : public QApplication {
 public:
  CKaveshApp(int& argc, char** argv);
  // Returns the program's exit status.
  int init_instance();
};

}  // namespace kavesh
