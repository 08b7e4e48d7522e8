#pragma once
// What the programs ask of the system about their own process: core files,
// interrupts, the terminal, and who and where they run.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kavesh::platform {

// No core file of this process, whatever the limits it inherited: its
// memory holds the key base and passwords.
void forbid_core_dumps();

// A file-size limit fails a write with an error the caller reports, instead
// of ending the process.
void survive_file_size_limit();

// As many open files as the system lets this process have: a simulator of
// thousands of devices holds two sockets for each.
void allow_most_open_files();

// While an object lives, an interrupt (Ctrl+C), a request to terminate (a
// service stop, `timeout`) or a hang-up (the terminal closed) sets its flag
// instead of ending the process; the handling before it comes back when it
// goes. A signal the process was started with ignored stays ignored: a run
// under nohup goes on when its terminal goes. One at a time.
class InterruptCatcher {
 public:
  InterruptCatcher();
  ~InterruptCatcher();
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;
  const std::atomic<bool>& interrupted() const;
  // The same flag, for work that must stop as an interrupt stops it (a
  // record that can no longer be written).
  std::atomic<bool>& stop_flag();
};

enum class StandardStream { input, error };
bool is_terminal(StandardStream stream);

// Reads standard input until its end or until `out` is full; `got` says how
// much came. 0, or the system's error number when it cannot be read (closed,
// a folder): an input that fails is not an empty one.
int read_standard_input(std::span<std::uint8_t> out, std::size_t& got);

// While an object lives, what is typed on the terminal is not shown.
class TypingHidden {
 public:
  TypingHidden();
  ~TypingHidden();
  TypingHidden(const TypingHidden&) = delete;
  TypingHidden& operator=(const TypingHidden&) = delete;

 private:
  struct Saved;
  Saved* saved_;
};

// The computer's name (empty when the system gives none), and the login
// name of the user running the process: on POSIX the account's, from the
// system's user database whatever the environment says (its number when the
// database has no entry); on Windows USERNAME, else the system's.
std::string host_name();
std::string user_name();

}  // namespace kavesh::platform
