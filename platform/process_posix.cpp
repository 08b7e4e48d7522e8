#include "platform/process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace kavesh::platform {
namespace {

std::atomic<bool> interrupt_seen{false};
struct sigaction interrupt_before {};

void on_interrupt(int) { interrupt_seen = true; }

}  // namespace

void forbid_core_dumps() {
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void survive_file_size_limit() { ::signal(SIGXFSZ, SIG_IGN); }

InterruptCatcher::InterruptCatcher() {
  interrupt_seen = false;
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &interrupt_before);
}

InterruptCatcher::~InterruptCatcher() { ::sigaction(SIGINT, &interrupt_before, nullptr); }

const std::atomic<bool>& InterruptCatcher::interrupted() const { return interrupt_seen; }

bool is_terminal(StandardStream stream) {
  return ::isatty(stream == StandardStream::input ? STDIN_FILENO : STDERR_FILENO) != 0;
}

struct TypingHidden::Saved {
  termios settings;
};

TypingHidden::TypingHidden() : saved_(new Saved{}) {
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
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string user_name() {
  const char* user = std::getenv("USER");
  return user ? user : "";
}

}  // namespace kavesh::platform
