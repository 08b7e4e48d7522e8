/*
 * Builds throwaway networks out of forked processes and the ip command. A Namespace is a sleeping
 * child whose network other children join through /proc, and a SimProcess is a simulator started
 * in such a child and awaited through a pipe. SimHost and Lab tie the two together with veth
 * pairs, one end here and the other in the holder's namespace. enter_private_network has to come
 * first, because run_command changes whichever namespace the test process is in at that moment.
 */
#include "tests/net/private_network.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/net.h"

extern char** environ;

namespace kavesh::test {
namespace {

// Reaps the child and gives its exit code, or -1 when a signal ended it. A wait interrupted by a
// signal is taken up again.
int wait_status(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int spawn_and_wait(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return wait_status(pid);
}

void must(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "private network: %s failed: %s\n", what, std::strerror(errno));
  // _exit skips the exit handlers and the flushing of stdio buffers, which a forked child holds as
  // copies of the parent's.
  _exit(3);
}

// In a forked child: joins the namespace that `holder` sits in.
void join_namespace_of(pid_t holder) {
  const std::string path = "/proc/" + std::to_string(holder) + "/ns/net";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // CLONE_NEWNET makes setns refuse a descriptor of another namespace type. Once joined, the
  // process itself keeps the namespace in use, so the descriptor can be closed.
  must(fd >= 0 && setns(fd, CLONE_NEWNET) == 0, "setns");
  close(fd);
}

[[noreturn]] void exec_or_die(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

std::string command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (const auto& a : argv) line += a + " ";
  return line;
}

}  // namespace

void enter_private_network() {
  // This moves the calling thread; threads it starts later inherit the new namespace, but ones
  // already running would stay on the real network.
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

// A failed assertion returns from this function alone, so the caller carries on with its next
// command and the test is marked as failed.
void run_command(const std::vector<std::string>& argv) { ASSERT_EQ(spawn_and_wait(argv), 0) << command_line(argv); }

Namespace::Namespace() {
  int ready[2];
  must(pipe(ready) == 0, "pipe");
  pid_ = fork();
  if (pid_ == 0) {
    // The holder goes when the test process goes, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(ready[0]);
    must(unshare(CLONE_NEWNET) == 0, "unshare");
    // The byte is sent after unshare, so the parent cannot join too early and land in the
    // namespace the holder was forked from.
    must(write(ready[1], "n", 1) == 1, "signal");
    close(ready[1]);
    for (;;) pause();
  }
  // With the parent's write end closed, a holder that dies before signalling leaves the pipe
  // without writers, and the read returns 0 instead of blocking for ever.
  close(ready[1]);
  char byte = 0;
  const bool made = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  EXPECT_TRUE(made) << "cannot make a network namespace";
  if (made) run({"ip", "link", "set", "lo", "up"});
}

Namespace::~Namespace() {
  // After a failed fork pid_ is -1, which kill would take as every process it may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  wait_status(pid_);
}

void Namespace::run(const std::vector<std::string>& argv) const {
  // Joining happens in a child because setns would otherwise move the test process itself out of
  // its own namespace.
  const pid_t child = fork();
  if (child == 0) {
    join_namespace_of(pid_);
    exec_or_die(argv);
  }
  ASSERT_EQ(wait_status(child), 0) << "in namespace " << pid_ << ": " << command_line(argv);
}

pid_t Namespace::spawn(const std::function<void()>& body) const {
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    join_namespace_of(pid_);
    // The body works on a forked copy of memory: what it changes, and any test failure it records,
    // stays in the child. Only the exit status reaches join(), so a body reports trouble by
    // exiting with a non-zero code.
    body();
    _exit(0);
  }
  return child;
}

void Namespace::join(pid_t child) { EXPECT_EQ(wait_status(child), 0); }

SimProcess::SimProcess(const std::vector<std::string>& sim_args, const Namespace* inside, std::string log_path)
    : log_path_(std::move(log_path)) {
  int output[2];
  must(pipe(output) == 0, "pipe");
  pid_ = fork();
  if (pid_ == 0) {
    // This setting outlasts the exec, so the simulator too is told to stop when its parent goes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (inside) join_namespace_of(inside->pid());
    dup2(output[1], STDOUT_FILENO);
    if (!log_path_.empty()) {
      const int log = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      // The copy made by dup2 does not inherit close-on-exec, so stderr stays open in the
      // simulator while the original descriptor closes.
      if (log >= 0) dup2(log, STDERR_FILENO);
    }
    std::vector<std::string> argv = {KAVESH_SIM};
    argv.insert(argv.end(), sim_args.begin(), sim_args.end());
    if (log_path_.empty()) argv.push_back("--quiet");
    exec_or_die(argv);
  }
  // As long as this end were open here, a simulator that died early would leave fgets waiting
  // instead of returning null.
  close(output[1]);
  // The simulator says it is ready once its sockets are bound.
  FILE* lines = fdopen(output[0], "r");
  char line[256];
  ready_ = lines && std::fgets(line, sizeof line, lines) && std::strstr(line, "ready");
  if (lines) fclose(lines);
}

SimProcess::~SimProcess() { stop(); }

void SimProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  wait_status(pid_);
  // Makes a second call harmless: the destructor calls stop() again after a test has done so.
  pid_ = -1;
}

std::string SimProcess::log() const {
  std::ifstream in(log_path_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string address_plus(const std::string& dotted, int step) {
  platform::Ipv4Octets a{};
  platform::parse_dotted(dotted, a);
  std::uint32_t value = (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) | a[3];
  value += static_cast<std::uint32_t>(step);
  return platform::dotted({static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                           static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

std::string SimHost::device_address(int i) const {
  // Loopback devices start at .10, so first 20 and i 0 give 127.0.0.30. On a veth subnet they
  // start at .2, after this side's .1; there is no carry into the third octet.
  if (subnet_ == 0) return "127.0.0." + std::to_string(10 + first_ + i);
  return "198.18." + std::to_string(subnet_) + "." + std::to_string(2 + first_ + i);
}

std::string SimHost::local_address() const {
  return subnet_ == 0 ? "127.0.0.1" : "198.18." + std::to_string(subnet_) + ".1";
}

SimHost::SimHost(int subnet, int device_count, const std::vector<std::string>& sim_args, int first)
    : subnet_(subnet), first_(first) {
  if (subnet != 0) {
    host_ = std::make_unique<Namespace>();
    const std::string veth = "kv" + std::to_string(subnet);
    run_command({"ip", "link", "add", veth, "type", "veth", "peer", "name", "eth0", "netns",
                 std::to_string(host_->pid())});
    run_command({"ip", "addr", "add", local_address() + "/24", "dev", veth});
    run_command({"ip", "link", "set", veth, "up"});
    for (int i = 0; i < device_count; ++i) host_->run({"ip", "addr", "add", device_address(i) + "/24", "dev", "eth0"});
    host_->run({"ip", "link", "set", "eth0", "up"});
  }
  std::vector<std::string> args = {"--count", std::to_string(device_count), "--address", device_address(0)};
  args.insert(args.end(), sim_args.begin(), sim_args.end());
  // On loopback host_ is null and the simulator runs in this namespace. sim_ is declared after
  // host_, so it is destroyed first and the simulator stops before its namespace holder.
  sim_ = std::make_unique<SimProcess>(args, host_.get());
}

Lab::Lab() {
  char dir[] = "/tmp/kavesh-lab-XXXXXX";
  if (mkdtemp(dir)) log_dir_ = dir;
  for (int adapter = 1; adapter <= 2; ++adapter) {
    auto cable = std::make_unique<Namespace>();
    const std::string name = adapter_name(adapter);
    run_command({"ip", "link", "add", name, "type", "veth", "peer", "name", "eth0", "netns",
                 std::to_string(cable->pid())});
    run_command({"ip", "addr", "add", adapter_address(adapter) + "/24", "brd", "+", "dev", name});
    run_command({"ip", "link", "set", name, "up"});
    cable->run({"ip", "link", "set", "eth0", "up"});
    cables_.push_back(std::move(cable));
  }
}

Lab::~Lab() {
  // The simulators have their logs open in this folder, so they stop before it is removed; the
  // cables go later, with the members.
  sims_.clear();
  if (!log_dir_.empty()) std::filesystem::remove_all(log_dir_);
}

SimProcess& Lab::add_devices(int adapter, const std::string& first_address, int prefix, int count,
                             const std::vector<std::string>& sim_args) {
  const Namespace& on = cable(adapter);
  for (int i = 0; i < count; ++i)
    on.run({"ip", "addr", "add", address_plus(first_address, i) + "/" + std::to_string(prefix), "brd", "+", "dev",
               "eth0"});
  std::vector<std::string> args = {"--count", std::to_string(count), "--address", first_address};
  args.insert(args.end(), sim_args.begin(), sim_args.end());
  const std::string log = log_dir_ + "/sim" + std::to_string(sims_.size()) + ".log";
  sims_.push_back(std::make_unique<SimProcess>(args, &on, log));
  // The reference stays good while more simulators are added, because the vector moves the
  // pointers and not the objects.
  return *sims_.back();
}

void Lab::take_down(int adapter) { run_command({"ip", "link", "set", adapter_name(adapter), "down"}); }

void add_dummy_interface(const std::string& name, const std::string& address_with_prefix) {
  // A veth pair with both ends here: the kernel may lack the dummy driver.
  run_command({"ip", "link", "add", name, "type", "veth", "peer", "name", name + "p"});
  run_command({"ip", "addr", "add", address_with_prefix, "dev", name});
  // Both ends must be up, since a veth has no carrier while its peer is down.
  run_command({"ip", "link", "set", name + "p", "up"});
  run_command({"ip", "link", "set", name, "up"});
}

}  // namespace kavesh::test
