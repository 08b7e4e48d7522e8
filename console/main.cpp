// kavesh: the operator's desktop dialog.
#include "console/kavesh_app.h"

int main(int argc, char** argv) {
  kavesh::CKaveshApp app(argc, argv);
  return app.init_instance();
}
