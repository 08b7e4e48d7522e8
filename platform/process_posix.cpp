/*
 * Gives a command-line process what it needs from a POSIX system: limits on core files and open
 * files, stop signals turned into a flag, standard input read with or without echo, and the names
 * of host and account. The signal handler only sets one process-wide flag, which the catcher's
 * constructor clears and its accessors hand out, so the process runs on until its own code looks
 * at the flag. The saved signal handling is process-wide too, so only one catcher may be alive at
 * a time.
 */
#include "kavesh/process.h"

#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <string>
#include <vector>

namespace kavesh::platform {
namespace {

std::atomic<bool> interrupt_seen{false};
// The signals that ask the process to end, each with the handling it had.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction handling_before[std::size(STOP_SIGNALS)] {};
bool caught[std::size(STOP_SIGNALS)] = {};

void on_interrupt(int) { interrupt_seen = true; }

}  // namespace

void forbid_core_dumps() {
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void survive_file_size_limit() { ::signal(SIGXFSZ, SIG_IGN); }

void allow_most_open_files() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == files.rlim_max) return;
  // A process may raise its soft limit as far as the hard one without any privilege.
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
}

InterruptCatcher::InterruptCatcher() {
  interrupt_seen = false;
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i) {
    // A signal that was already ignored, as SIGHUP is under nohup, stays ignored. `caught` tells
    // the destructor which handlers to put back.
    caught[i] = ::sigaction(STOP_SIGNALS[i], nullptr, &handling_before[i]) == 0 &&
                handling_before[i].sa_handler != SIG_IGN;
    if (caught[i]) ::sigaction(STOP_SIGNALS[i], &action, nullptr);
  }
}

InterruptCatcher::~InterruptCatcher() {
  for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i)
    if (caught[i]) ::sigaction(STOP_SIGNALS[i], &handling_before[i], nullptr);
}

const std::atomic<bool>& InterruptCatcher::interrupted() const { return interrupt_seen; }

std::atomic<bool>& InterruptCatcher::stop_flag() { return interrupt_seen; }

bool is_terminal(StandardStream stream) {
  return ::isatty(stream == StandardStream::input ? STDIN_FILENO : STDERR_FILENO) != 0;
}

// One read may bring less than was asked for, as from a pipe, so this goes on until `out` is full
// or the input ends. A result of 0 with `got` below the size of `out` means the end came first;
// after an error `got` still counts the bytes that arrived.
int read_standard_input(std::span<std::uint8_t> out, std::size_t& got) {
  got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(STDIN_FILENO, out.data() + got, out.size() - got);
    if (n == 0) return 0;
    if (n < 0) {
      // A caught stop signal does not end the reading; it only sets the flag.
      if (errno == EINTR) continue;
      return errno;
    }
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

struct TypingHidden::Saved {
  termios settings;
};

TypingHidden::TypingHidden() : saved_(new Saved{}) {
  // This fails when standard input is no terminal. The null pointer then tells the destructor that
  // there is nothing to restore.
  if (::tcgetattr(STDIN_FILENO, &saved_->settings) != 0) {
    delete saved_;
    saved_ = nullptr;
    return;
  }
  termios quiet = saved_->settings;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
}

TypingHidden::~TypingHidden() {
  if (saved_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_->settings);
  delete saved_;
}

std::string host_name() {
  char name[256] = {};
  // One byte of the zeroed buffer is held back, so the name ends in a NUL even when it is cut.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// The account's name, never $USER: anyone may set a variable, and the
// record names the operator with it. An account the user database does not
// hold (a container's) is named by its number, as ls shows it.
std::string user_name() {
  std::vector<char> buffer(16384);
  passwd entry {};
  passwd* found = nullptr;
  const uid_t account = ::geteuid();
  if (::getpwuid_r(account, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
    return std::to_string(account);
  return found->pw_name;
}

}  // namespace kavesh::platform
