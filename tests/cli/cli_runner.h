#pragma once
// Runs kavesh-cli (or another program) with no terminal, capturing both streams.

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/common/temp_dir.h"

namespace kavesh::test {

struct CliOutcome {
  int status;
  std::string out;
  std::string err;
};

// `text` as one word of the shell, whatever it holds.
inline std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// `env` goes before the command (variables, or shell commands ending in ';');
// standard input comes from `input`.
inline CliOutcome run_program(const TempDir& temp, const std::string& program, const std::string& args,
                              const std::string& env = "", const std::string& input = "/dev/null") {
  const std::string err_file = temp.path("stderr.txt");
  const std::string command = env + " " + program + " " + args + " 2>" + err_file + " <" + input;
  CliOutcome run{};
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(err_file);
  run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  return run;
}

inline CliOutcome run_cli(const TempDir& temp, const std::string& args, const std::string& env = "",
                          const std::string& input = "/dev/null") {
  return run_program(temp, KAVESH_CLI, args, env, input);
}

}  // namespace kavesh::test
