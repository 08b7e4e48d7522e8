#pragma once
// Line mode on Windows: a panel over the place of the device table while
// the hands-free line runs. The line's title, its last verdict large on its
// colour (green PASS, red FAIL, neutral otherwise) with the reason under
// it, the device's addresses, the counts, the job's devices newest first,
// and the line's own two commands, which stay open while every other
// command of the window is closed. It draws what the session's board says.

#include <windows.h>
#include <commctrl.h>

#include <optional>
#include <string>
#include <vector>

#include "station/operator_ports.h"
#include "win32/fonts.h"

namespace kavesh::win32 {

// The background the verdict is drawn on: the board's colour for the
// operator across the room.
COLORREF verdict_background(const station::LineBoard& board);

class LinePanel {
 public:
  // Its controls, hidden, as children of `dialog` (after the template's, so
  // last in the tab order).
  void create(HWND dialog);
  // Shown, or brought up to date; `stopping_label` stands for the title
  // once Stop was pressed.
  void show(const station::LineBoard& board, const std::wstring& stopping_label);
  void hide();
  bool shown() const { return shown_; }
  // Laid out within `area` of the dialog's client (the table's group), in
  // the dialog's units, so that it follows the window's size and scale.
  void place(const RECT& area);
  // Where the keyboard's focus goes while the panel shows: Stop, or Retry
  // once Stop was pressed.
  HWND first_open_command() const;
  // The dialog's messages the panel answers: its list's notifications, the
  // verdict's drawing. The result for the dialog procedure when handled.
  std::optional<LRESULT> notify(const NMHDR& header);
  bool draw_item(const DRAWITEMSTRUCT& item) const;

 private:
  HWND item(int id) const { return GetDlgItem(dialog_, id); }
  void fill_columns(const std::vector<std::string>& titles);
  void give_cell(NMLVDISPINFOW& info) const;
  LRESULT custom_draw(NMLVCUSTOMDRAW& draw) const;

  HWND dialog_ = nullptr;
  Font bold_;
  bool shown_ = false;
  bool columns_filled_ = false;
  station::LineBoard board_;
};

}  // namespace kavesh::win32
