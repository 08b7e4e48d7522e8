// kavesh-cli: the scriptable command line of the tool.
#include "cli/command_line.h"
#include "cli/output.h"

int main(int argc, char** argv) {
  return kavesh::cli::status_after_output(kavesh::cli::run_command_line(argc, argv));
}
