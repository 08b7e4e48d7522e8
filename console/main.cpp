// kavesh: the operator's desktop dialog.
#include <cstdio>
#include <cstring>

#include "console/kavesh_app.h"
#include "strings/program_version.h"

namespace {

// --version and --help are answered before Qt opens a display, so that they
// work over ssh, in scripts and in the package checks.
bool answered_without_display(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts(kavesh::program_name_and_version("kavesh").c_str());
      return true;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::puts("Usage: kavesh\n"
                "The operator's dialog: open an environment file, search the devices, write it into them.\n"
                "  --version  Print the version and exit\n"
                "  --help     Print this help and exit\n"
                "The command line for scripts and the production line is kavesh-cli; see kavesh(1).");
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (answered_without_display(argc, argv)) return 0;
  kavesh::CKaveshApp app(argc, argv);
  return app.init_instance();
}
