#include "win32/log_pane.h"

#include <algorithm>

namespace kavesh::win32 {

std::size_t characters_to_trim(std::size_t length, std::size_t adding, std::size_t bound) {
  if (length + adding <= bound) return 0;
  const std::size_t kept = bound / 4 * 3;
  return length + adding > kept ? std::min(length, length + adding - kept) : 0;
}

void LogPane::attach(HWND edit) {
  edit_ = edit;
  // Zero: as much as the control can hold; the bound above keeps it far below that.
  SendMessageW(edit_, EM_SETLIMITTEXT, 0, 0);
}

void LogPane::add_line(const std::wstring& line) {
  const auto length = static_cast<std::size_t>(GetWindowTextLengthW(edit_));
  const std::wstring added = (length == 0 ? L"" : L"\r\n") + line;
  trim(characters_to_trim(length, added.size(), BOUND));
  const auto end = static_cast<WPARAM>(GetWindowTextLengthW(edit_));
  SendMessageW(edit_, EM_SETSEL, end, static_cast<LPARAM>(end));
  SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(added.c_str()));
}

// Whole lines go: the cut moves on to the start of the line after it.
void LogPane::trim(std::size_t characters) {
  if (characters == 0) return;
  const auto line = SendMessageW(edit_, EM_LINEFROMCHAR, characters, 0);
  const auto next = SendMessageW(edit_, EM_LINEINDEX, static_cast<WPARAM>(line + 1), 0);
  const LPARAM cut = next < 0 ? GetWindowTextLengthW(edit_) : next;
  SendMessageW(edit_, EM_SETSEL, 0, cut);
  SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
}

}  // namespace kavesh::win32
