/*
 * Keeps the device table's data and answers the list view's requests for it. New rows are turned
 * into lines of text, sorted into an order, and announced to the control only as a count; it then
 * asks for each cell through notify. rows_ and lines_ are indexed by the session's row number,
 * whereas the control speaks of lines shown, so order_ and its inverse shown_at_ translate between
 * the two and must be rebuilt together. attach has to come first, since the other operations send
 * messages to the list it stores.
 */
#include "win32/device_list.h"

#include <algorithm>
#include <numeric>

#include "win32/wide.h"

namespace kavesh::win32 {
namespace {

constexpr COLORREF FAILED_TEXT = RGB(192, 0, 0);
// The widest text a column usually holds, so that a fresh list shows each
// whole and leaves the status column room at the dialog's first width.
constexpr std::array<const wchar_t*, COLUMN_COUNT> TYPICAL_CELLS = {
    L"00:1A:2B:00:00:00", L"198.118.255.255", L"XKB-P72E", L"line 7, bench 4", L"1.23.45", L"198.118.255.255", L""};
// Room around a cell's text in the list's own drawing.
constexpr int CELL_PADDING = 16;

// Measures in the list's own font but without any margin, which is why attach adds CELL_PADDING.
int text_width(HWND list, const std::wstring& text) {
  return static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

int compare_texts(const std::wstring& a, const std::wstring& b) {
  // CompareStringW answers 1, 2 or 3 for less, equal and greater; taking away CSTR_EQUAL, which is
  // 2, gives the usual -1, 0 or 1.
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), static_cast<int>(a.size()), b.c_str(),
                        static_cast<int>(b.size())) - CSTR_EQUAL;
}

}  // namespace

DeviceLine line_of(const station::DeviceRow& row) {
  DeviceLine line;
  // The cells must stand in the order of DeviceColumn, because drawing and sorting index them by
  // that enum.
  line.cells = {wide(row.mac),      wide(row.address), wide(row.model),  wide(row.comment),
                wide(row.firmware), wide(row.adapter), wide(row.status)};
  line.address_order = row.address_order;
  line.failed = row.failed;
  return line;
}

std::vector<std::size_t> sorted_order(const std::vector<DeviceLine>& lines, int column, bool descending) {
  std::vector<std::size_t> order(lines.size());
  // Row numbers are sorted, not the lines themselves, so the session's numbering stays valid. A
  // column out of range, such as the initial -1, returns them untouched.
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (column < 0 || column >= COLUMN_COUNT) return order;
  const auto column_at = static_cast<std::size_t>(column);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // Descending swaps the operands instead of negating the result. Equal rows are then still not
    // less than each other, which the stable sort needs to keep them in the session's order.
    const DeviceLine& x = descending ? lines[b] : lines[a];
    const DeviceLine& y = descending ? lines[a] : lines[b];
    if (column == ADDRESS_COLUMN) return x.address_order < y.address_order;
    return compare_texts(x.cells[column_at], y.cells[column_at]) < 0;
  });
  return order;
}

void DeviceList::attach(HWND list, const std::array<std::wstring, COLUMN_COUNT>& titles) {
  list_ = list;
  SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  for (std::size_t k = 0; k < titles.size(); ++k) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    // The status column has no typical text and starts at its title's width; fill_width then
    // widens it.
    column.cx = std::max(text_width(list_, titles[k]), text_width(list_, TYPICAL_CELLS[k])) + CELL_PADDING;
    column.pszText = const_cast<wchar_t*>(titles[k].c_str());
    SendMessageW(list_, LVM_INSERTCOLUMNW, k, reinterpret_cast<LPARAM>(&column));
  }
  fill_width();
}

void DeviceList::show_rows(const std::vector<station::DeviceRow>& rows) {
  rows_ = rows;
  lines_.clear();
  lines_.reserve(rows_.size());
  for (const station::DeviceRow& r : rows_) lines_.push_back(line_of(r));
  // A new table starts with nothing selected: its rows are other devices.
  select_rows({});
  // The column and direction last chosen still apply to the new rows. This comes before the count
  // is sent, so that order_ covers every line the list may then ask for.
  apply_order();
  SendMessageW(list_, LVM_SETITEMCOUNT, lines_.size(), LVSICF_NOSCROLL);
  // The vertical scroll bar comes or goes with the count: the status column gives or takes its room.
  fill_width();
  InvalidateRect(list_, nullptr, TRUE);
}

// The row keeps its place until the operator sorts again: a row moving
// under the pointer while a write reports would lose the operator's place.
void DeviceList::show_row(std::size_t index, const station::DeviceRow& row) {
  if (index >= rows_.size()) return;
  rows_[index] = row;
  lines_[index] = line_of(row);
  // The index is a session row, but the list redraws by line, so it is translated first; the one
  // line is both ends of the range.
  const auto line = static_cast<WPARAM>(shown_at_[index]);
  SendMessageW(list_, LVM_REDRAWITEMS, line, static_cast<LPARAM>(line));
}

std::vector<std::size_t> DeviceList::selected() const {
  std::vector<std::size_t> rows;
  for (int at = -1; (at = static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(at),
                                                          LVNI_SELECTED))) >= 0;)
    if (static_cast<std::size_t>(at) < order_.size()) rows.push_back(order_[static_cast<std::size_t>(at)]);
  return rows;
}

// Replaces the current selection. Addresses not in the table are passed over, and if none is found
// nothing stays selected.
void DeviceList::select(const std::vector<MacAddress>& macs) {
  std::vector<std::size_t> rows;
  for (std::size_t k = 0; k < rows_.size(); ++k)
    if (std::find(macs.begin(), macs.end(), rows_[k].device.mac) != macs.end()) rows.push_back(k);
  select_rows(rows);
}

void DeviceList::select_rows(const std::vector<std::size_t>& rows) {
  LVITEMW none{};
  none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  // Item -1 means every item, and a zero state under this mask clears both selection and focus.
  SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
  for (std::size_t row : rows) {
    LVITEMW on{};
    on.stateMask = LVIS_SELECTED;
    on.state = LVIS_SELECTED;
    // Rows must be valid indexes into shown_at_, which has to match the order now displayed.
    SendMessageW(list_, LVM_SETITEMSTATE, shown_at_[row], reinterpret_cast<LPARAM>(&on));
  }
  if (!rows.empty()) SendMessageW(list_, LVM_ENSUREVISIBLE, shown_at_[rows.front()], FALSE);
}

void DeviceList::fill_width() {
  // On the last column this width setting takes up the remaining room, so the status column must
  // stay last.
  SendMessageW(list_, LVM_SETCOLUMNWIDTH, STATUS_COLUMN, MAKELPARAM(LVSCW_AUTOSIZE_USEHEADER, 0));
}

std::optional<LRESULT> DeviceList::notify(const NMHDR& header) {
  switch (header.code) {
    // The header is the first member of the larger structure, hence the cast back. Constness is
    // dropped because the list reads its answer from that same structure.
    case LVN_GETDISPINFOW: return give_cell(*reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header))), 0;
    case LVN_COLUMNCLICK: return sort_by(reinterpret_cast<const NMLISTVIEW&>(header).iSubItem), 0;
    case NM_CUSTOMDRAW: return custom_draw(*reinterpret_cast<NMLVCUSTOMDRAW*>(const_cast<NMHDR*>(&header)));
    default: return std::nullopt;
  }
}

void DeviceList::give_cell(NMLVDISPINFOW& info) const {
  LVITEMW& item = info.item;
  if (!(item.mask & LVIF_TEXT) || item.cchTextMax <= 0) return;
  const auto line = static_cast<std::size_t>(item.iItem);
  const auto column = static_cast<std::size_t>(item.iSubItem);
  if (item.iItem < 0 || line >= order_.size() || item.iSubItem < 0 || column >= COLUMN_COUNT) {
    item.pszText[0] = L'\0';
    return;
  }
  // The buffer belongs to the list; the copy is cut to its size, terminating NUL included.
  lstrcpynW(item.pszText, lines_[order_[line]].cells[column].c_str(), item.cchTextMax);
}

LRESULT DeviceList::custom_draw(NMLVCUSTOMDRAW& draw) const {
  // Item stages are reported only if asked for at this first stage; without this answer no failed
  // row would be coloured.
  if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (draw.nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
  const std::size_t line = draw.nmcd.dwItemSpec;
  if (line < order_.size() && lines_[order_[line]].failed) draw.clrText = FAILED_TEXT;
  return CDRF_DODEFAULT;
}

// A second click on the same header turns the order round.
void DeviceList::sort_by(int column) {
  const std::vector<std::size_t> chosen = selected();
  descending_ = column == sort_column_ && !descending_;
  sort_column_ = column;
  apply_order();
  select_rows(chosen);
  InvalidateRect(list_, nullptr, FALSE);
}

void DeviceList::apply_order() {
  order_ = sorted_order(lines_, sort_column_, descending_);
  shown_at_.assign(order_.size(), 0);
  // Builds the inverse: an order_ of 2, 0, 1 gives a shown_at_ of 1, 2, 0.
  for (std::size_t line = 0; line < order_.size(); ++line) shown_at_[order_[line]] = line;
}

}  // namespace kavesh::win32
