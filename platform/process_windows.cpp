#include "kavesh/process.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "platform/wide_text_windows.h"

namespace kavesh::platform {
namespace {

std::atomic<bool> interrupt_seen{false};

// Ctrl+C and Ctrl+Break stop the work; a closed console window, a log-off
// or a shut-down do too, though Windows ends the process soon after (every
// record line is on the disk by then but those of the devices in flight).
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: interrupt_seen = true; return TRUE;
    default: return FALSE;
  }
}

HANDLE standard_handle(StandardStream stream) {
  return ::GetStdHandle(stream == StandardStream::input ? STD_INPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

// Windows writes no core file; what it may keep of a crash is the error
// report, which this turns off for the process.
void forbid_core_dumps() { ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX); }

// Windows has no file-size signal: an over-long write fails with an error.
void survive_file_size_limit() {}

// Windows sets no per-process limit on sockets that a program could raise.
void allow_most_open_files() {}

InterruptCatcher::InterruptCatcher() {
  interrupt_seen = false;
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

InterruptCatcher::~InterruptCatcher() { ::SetConsoleCtrlHandler(on_console_event, FALSE); }

const std::atomic<bool>& InterruptCatcher::interrupted() const { return interrupt_seen; }

std::atomic<bool>& InterruptCatcher::stop_flag() { return interrupt_seen; }

bool is_terminal(StandardStream stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(standard_handle(stream), &mode) != 0;
}

int read_standard_input(std::span<std::uint8_t> out, std::size_t& got) {
  got = 0;
  const HANDLE input = standard_handle(StandardStream::input);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  while (got < out.size()) {
    DWORD n = 0;
    const DWORD room = static_cast<DWORD>(std::min<std::size_t>(out.size() - got, 1u << 20));
    if (!::ReadFile(input, out.data() + got, room, &n, nullptr)) {
      const DWORD error = ::GetLastError();
      // The writer of a pipe that closed it has said all it had.
      return error == ERROR_BROKEN_PIPE ? 0 : static_cast<int>(error);
    }
    if (n == 0) return 0;
    got += n;
  }
  return 0;
}

struct TypingHidden::Saved {
  DWORD mode;
};

TypingHidden::TypingHidden() : saved_(new Saved{}) {
  const HANDLE input = standard_handle(StandardStream::input);
  if (!::GetConsoleMode(input, &saved_->mode)) {
    delete saved_;
    saved_ = nullptr;
    return;
  }
  ::SetConsoleMode(input, saved_->mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
}

TypingHidden::~TypingHidden() {
  if (saved_) ::SetConsoleMode(standard_handle(StandardStream::input), saved_->mode);
  delete saved_;
}

std::string host_name() {
  wchar_t name[256] = {};
  DWORD length = sizeof name / sizeof name[0];
  if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &length)) return {};
  return utf8_of(name);
}

std::string user_name() {
  if (const wchar_t* user = ::_wgetenv(L"USERNAME"); user && *user) return utf8_of(user);
  wchar_t name[257] = {};
  DWORD length = sizeof name / sizeof name[0];
  return ::GetUserNameW(name, &length) ? utf8_of(name) : std::string();
}

}  // namespace kavesh::platform
