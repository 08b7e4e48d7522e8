#pragma once
// The activity log under the table: a read-only edit control that takes
// lines at its end. Its own limit (about 30 000 characters) would silently
// refuse the newest lines of a long shift, so the limit is lifted and the
// oldest lines go once the log passes a bound large enough for a day's work.

#include <windows.h>

#include <cstddef>
#include <string>

namespace kavesh::win32 {

// The characters to take from the log's start before `adding` more are
// put after its `length`: none while it stays within `bound`, else enough
// to bring it down to three quarters of it (trimmed in steps, not at every line).
std::size_t characters_to_trim(std::size_t length, std::size_t adding, std::size_t bound);

class LogPane {
 public:
  static constexpr std::size_t BOUND = 1'000'000;

  void attach(HWND edit);
  void add_line(const std::wstring& line);

 private:
  void trim(std::size_t characters);

  HWND edit_ = nullptr;
};

}  // namespace kavesh::win32
