// kavesh-cli: the scriptable command line of the tool.
#include "cli/command_line.h"

int main(int argc, char** argv) { return kavesh::cli::run_command_line(argc, argv); }
