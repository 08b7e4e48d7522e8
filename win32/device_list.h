#pragma once
// The main window's table of devices: a virtual list view (LVS_OWNERDATA),
// which asks for each cell as it draws it, so a search of thousands of
// devices is shown at once. It holds the session's rows, in the session's
// order, and the order the operator sorted them in by a column's header;
// selections are told as the session's row numbers.

#include <windows.h>
#include <commctrl.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "station/operator_ports.h"

namespace kavesh::win32 {

enum DeviceColumn { MAC_COLUMN, ADDRESS_COLUMN, MODEL_COLUMN, COMMENT_COLUMN, FIRMWARE_COLUMN, ADAPTER_COLUMN,
                    STATUS_COLUMN, COLUMN_COUNT };

// A row's cells as the list draws them.
struct DeviceLine {
  std::array<std::wstring, COLUMN_COUNT> cells;
  std::uint32_t address_order = 0;
  bool failed = false;
};
DeviceLine line_of(const station::DeviceRow& row);

// The rows' numbers in the order of `column` (addresses as numbers, texts
// as the user's locale sorts them), equal ones in the session's order.
std::vector<std::size_t> sorted_order(const std::vector<DeviceLine>& lines, int column, bool descending);

class DeviceList {
 public:
  // Takes the list view of the template, with its columns titled `titles`.
  void attach(HWND list, const std::array<std::wstring, COLUMN_COUNT>& titles);
  void show_rows(const std::vector<station::DeviceRow>& rows);
  void show_row(std::size_t index, const station::DeviceRow& row);
  // The session's numbers of the rows selected, in the order shown.
  std::vector<std::size_t> selected() const;
  void select(const std::vector<MacAddress>& macs);
  // The status column takes the room the others leave (after a resize).
  void fill_width();
  // The list's notifications: its cells, a header's click, failed rows in
  // red. The result for the dialog procedure when handled.
  std::optional<LRESULT> notify(const NMHDR& header);

 private:
  void give_cell(NMLVDISPINFOW& info) const;
  LRESULT custom_draw(NMLVCUSTOMDRAW& draw) const;
  void sort_by(int column);
  void apply_order();
  void select_rows(const std::vector<std::size_t>& rows);

  HWND list_ = nullptr;
  std::vector<station::DeviceRow> rows_;
  std::vector<DeviceLine> lines_;
  std::vector<std::size_t> order_;    // line shown -> row
  std::vector<std::size_t> shown_at_;  // row -> line shown
  int sort_column_ = -1;
  bool descending_ = false;
};

}  // namespace kavesh::win32
