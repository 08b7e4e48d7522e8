#pragma once
// For the network benchmarks: a network namespace of their own and a
// kavesh-sim child process that ends with the benchmark.

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kavesh::bench {

inline bool enter_private_network() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  return std::system("ip link set lo up") == 0;
}

// Runs a program (args[0]) with its standard output to `output`; its exit
// status, or -1, and what it used in `usage`.
inline int run_program(std::vector<std::string> args, const std::string& output, rusage* usage = nullptr) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen(output.c_str(), "w", stdout)) _exit(127);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage used{};
  if (pid < 0 || wait4(pid, &status, 0, &used) != pid || !WIFEXITED(status)) return -1;
  if (usage) *usage = used;
  return WEXITSTATUS(status);
}

class Simulator {
 public:
  explicit Simulator(std::vector<std::string> args) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(ready[1], STDOUT_FILENO);
      args.insert(args.begin(), {KAVESH_SIM, "--quiet"});
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(ready[1]);
    char line[128] = {};
    FILE* in = fdopen(ready[0], "r");
    ready_ = in && std::fgets(line, sizeof line, in);
    if (in) fclose(in);
  }
  ~Simulator() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace kavesh::bench
