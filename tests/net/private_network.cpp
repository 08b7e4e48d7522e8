#include "tests/net/private_network.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace kavesh::test {
namespace {

int spawn_and_wait(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void must(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "private network: %s failed: %s\n", what, std::strerror(errno));
  _exit(3);
}

}  // namespace

void enter_private_network() {
  if (unshare(CLONE_NEWNET) != 0) {
    std::fprintf(stderr,
                 "These tests need a network namespace of their own (run them through ./scripts/test, "
                 "or as root): %s\n",
                 std::strerror(errno));
    std::abort();
  }
  if (spawn_and_wait({"ip", "link", "set", "lo", "up"}) != 0) {
    std::fprintf(stderr, "cannot bring loopback up in the private namespace\n");
    std::abort();
  }
}

void run_command(const std::vector<std::string>& argv) {
  std::string line;
  for (const auto& a : argv) line += a + " ";
  ASSERT_EQ(spawn_and_wait(argv), 0) << line;
}

void add_dummy_interface(const std::string& name, const std::string& address_with_prefix) {
  // A veth pair with both ends here: the kernel may lack the dummy driver.
  run_command({"ip", "link", "add", name, "type", "veth", "peer", "name", name + "p"});
  run_command({"ip", "addr", "add", address_with_prefix, "dev", name});
  run_command({"ip", "link", "set", name + "p", "up"});
  run_command({"ip", "link", "set", name, "up"});
}

std::string SimHost::device_address(int i) const {
  if (subnet_ == 0) return "127.0.0." + std::to_string(10 + first_ + i);
  return "198.18." + std::to_string(subnet_) + "." + std::to_string(2 + first_ + i);
}

std::string SimHost::local_address() const {
  return subnet_ == 0 ? "127.0.0.1" : "198.18." + std::to_string(subnet_) + ".1";
}

SimHost::SimHost(int subnet, int device_count, const std::vector<std::string>& sim_args, int first)
    : subnet_(subnet), first_(first) {
  int to_child[2], to_parent[2], output[2];
  must(pipe(to_child) == 0 && pipe(to_parent) == 0 && pipe(output) == 0, "pipe");
  const std::string veth = "kv" + std::to_string(subnet);
  pid_ = fork();
  if (pid_ == 0) {
    // The simulator goes when the test process goes, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    char byte = 0;
    if (subnet != 0) {
      must(unshare(CLONE_NEWNET) == 0, "unshare");
      must(write(to_parent[1], "n", 1) == 1, "signal");
      must(read(to_child[0], &byte, 1) == 1, "wait");
      must(spawn_and_wait({"ip", "link", "set", "lo", "up"}) == 0, "lo up");
      for (int i = 0; i < device_count; ++i)
        must(spawn_and_wait({"ip", "addr", "add", device_address(i) + "/16", "dev", veth + "p"}) == 0, "addr");
      must(spawn_and_wait({"ip", "link", "set", veth + "p", "up"}) == 0, "link up");
    }
    dup2(output[1], STDOUT_FILENO);
    std::vector<std::string> argv = {KAVESH_SIM, "--count", std::to_string(device_count), "--address",
                                     device_address(0), "--quiet"};
    argv.insert(argv.end(), sim_args.begin(), sim_args.end());
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(output[1]);
  if (subnet != 0) {
    char byte = 0;
    must(read(to_parent[0], &byte, 1) == 1, "wait for child");
    const std::string local = local_address() + "/16";
    run_command({"ip", "link", "add", veth, "type", "veth", "peer", "name", veth + "p", "netns",
                 std::to_string(pid_)});
    run_command({"ip", "addr", "add", local, "dev", veth});
    run_command({"ip", "link", "set", veth, "up"});
    must(write(to_child[1], "g", 1) == 1, "go");
  }
  // The simulator says it is ready once its sockets are bound.
  FILE* lines = fdopen(output[0], "r");
  char line[256];
  ready_ = lines && std::fgets(line, sizeof line, lines) && std::strstr(line, "ready");
  if (lines) fclose(lines);
  for (const int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) close(fd);
}

void SimHost::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

SimHost::~SimHost() { stop(); }

}  // namespace kavesh::test
