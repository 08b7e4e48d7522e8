#pragma once
// The command line's arguments read and the chosen command run: every
// command's options are here (their help and the parser's errors in
// parser_help.cpp), and the rest of cli/ knows nothing of the argument parser.

namespace kavesh::cli {

// Parses the arguments and runs the chosen command; the process's exit status.
int run_command_line(int argc, char** argv);

}  // namespace kavesh::cli
