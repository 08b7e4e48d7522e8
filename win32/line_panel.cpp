/*
 * Builds the line panel's child controls once, then fills, lays out and paints them from a stored
 * copy of the last board. show() replaces that copy before touching the controls, because the list
 * keeps no text of its own and the verdict box is drawn by its owner: both read the copy when
 * Windows asks through notify() and draw_item(). create() has to come before the rest, since every
 * control is looked up by its number in the dialog it remembers. show() and hide() swap the panel
 * with the controls it covers, while place() sets sizes and the bold title font.
 */
#include "win32/line_panel.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "station/access_key.h"
#include "win32/fonts.h"
#include "win32/resource.h"
#include "win32/wide.h"

namespace kavesh::win32 {
namespace {

constexpr COLORREF PASS_BACKGROUND = RGB(0, 150, 0);
constexpr COLORREF FAIL_BACKGROUND = RGB(200, 0, 0);
constexpr COLORREF NEUTRAL_BACKGROUND = RGB(222, 222, 222);
// Text colours of the list's pass and fail rows; a skipped row takes the system's grey instead.
constexpr COLORREF PASS_TEXT = RGB(0, 120, 0);
constexpr COLORREF FAIL_TEXT = RGB(192, 0, 0);
// What the panel stands over while it shows.
constexpr int REPLACED[] = {IDC_RESULTS_GROUP, IDC_RESULTS};
// show(), hide() and place() walk this list, so a control made in create() but left out here would
// stay hidden and miss its repaint after a move.
constexpr int CONTROLS[] = {IDC_LINE_TITLE,  IDC_LINE_VERDICT, IDC_LINE_REASON, IDC_LINE_DEVICE,
                            IDC_LINE_COUNTS, IDC_LINE_LIST,    IDC_LINE_STOP,   IDC_LINE_RETRY};
// Access keys beside the window's own (O, A, I, S, W, N, V, D, B, L).
constexpr char STOP_KEY = 'T';
constexpr char RETRY_KEY = 'R';
// The list's columns as the board titles them: verdict, hardware address,
// address, seconds, reason; the widest text each usually holds.
constexpr std::size_t LINE_COLUMNS = 5;
// Same order as cells_of() and the board's titles. The last is empty because that column is
// stretched over the width left.
constexpr std::array<const wchar_t*, LINE_COLUMNS> TYPICAL_CELLS = {L"SKIPPED", L"00:1A:2B:00:00:00",
                                                                    L"198.118.255.255", L"00.0", L""};
// In pixels, added once to each column's measured text: a title 60 wide over a typical cell 100
// wide gives 116.
constexpr int CELL_PADDING = 16;
// The verdict's letters fill this share of its box's height, and at most
// this share of its width.
constexpr double VERDICT_HEIGHT_SHARE = 0.55;
constexpr double VERDICT_WIDTH_SHARE = 0.9;

std::array<std::wstring, LINE_COLUMNS> cells_of(const station::LineRow& row) {
  return {wide(row.verdict), wide(row.mac), wide(row.address), wide(row.seconds), wide(row.reason)};
}

// Made without WS_VISIBLE and with no size: place() gives it its rectangle and show() reveals it.
// For a child window the menu argument carries the control's number, which item() later looks up.
// A new control starts with the system font, so it is handed the dialog's.
HWND make_control(HWND dialog, const wchar_t* kind, DWORD style, int id) {
  const HWND control =
      CreateWindowExW(0, kind, L"", WS_CHILD | style, 0, 0, 0, 0, dialog,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  SendMessageW(control, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
  return control;
}

void set_text(HWND control, const std::string& text) { SetWindowTextW(control, wide(text).c_str()); }

// The largest bold letters for `text` in `box`: as high as the box allows,
// narrowed to its width, but never smaller than the dialog's own letters
// (a long text then breaks into lines).
LOGFONTW verdict_font(HDC drawing, HWND dialog, const std::wstring& text, const RECT& box) {
  LOGFONTW look = font_of(dialog);
  const long least = std::max(1L, std::abs(look.lfHeight));
  look.lfWeight = FW_BOLD;
  look.lfHeight = -std::max(least, static_cast<long>((box.bottom - box.top) * VERDICT_HEIGHT_SHARE));
  const HFONT trial = CreateFontIndirectW(&look);
  const HGDIOBJ old = SelectObject(drawing, trial);
  SIZE extent{};
  GetTextExtentPoint32W(drawing, text.c_str(), static_cast<int>(text.size()), &extent);
  // The trial font must be out of the drawing context before it is deleted.
  SelectObject(drawing, old);
  DeleteObject(trial);
  const double room = (box.right - box.left) * VERDICT_WIDTH_SHARE;
  if (extent.cx > room && extent.cx > 0)
    look.lfHeight = -std::max(least, static_cast<long>(std::abs(look.lfHeight) * room / extent.cx));
  return look;
}

int text_width(HWND list, const std::wstring& text) {
  return static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

}  // namespace

// A skipped device looks the same as a board with no verdict. draw_item() compares the result with
// the neutral colour to choose the letters' colour, so the pass and fail colours must stay
// different from it.
COLORREF verdict_background(const station::LineBoard& board) {
  if (!board.any || board.kind == station::Verdict::skipped) return NEUTRAL_BACKGROUND;
  return board.kind == station::Verdict::pass ? PASS_BACKGROUND : FAIL_BACKGROUND;
}

void LinePanel::create(HWND dialog) {
  dialog_ = dialog;
  constexpr DWORD ONE_LINE = SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS | SS_NOPREFIX;
  make_control(dialog, L"Static", ONE_LINE, IDC_LINE_TITLE);
  // Owner-drawn, so the dialog is sent WM_DRAWITEM for it, which draw_item() answers.
  make_control(dialog, L"Static", SS_OWNERDRAW | SS_NOPREFIX, IDC_LINE_VERDICT);
  make_control(dialog, L"Static", SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, IDC_LINE_REASON);
  make_control(dialog, L"Static", ONE_LINE, IDC_LINE_DEVICE);
  make_control(dialog, L"Static", ONE_LINE, IDC_LINE_COUNTS);
  // LVS_OWNERDATA makes the list hold only a row count and ask for each cell's text as it draws,
  // so an update needs no inserting or deleting of rows.
  const HWND list = make_control(dialog, WC_LISTVIEWW,
                                 LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP,
                                 IDC_LINE_LIST);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  make_control(dialog, L"Button", BS_PUSHBUTTON | WS_TABSTOP, IDC_LINE_STOP);
  make_control(dialog, L"Button", BS_PUSHBUTTON | WS_TABSTOP, IDC_LINE_RETRY);
}

void LinePanel::show(const station::LineBoard& board, const std::wstring& stopping_label) {
  // First, because the list and the verdict box repaint from this copy, not from the argument.
  board_ = board;
  if (!columns_filled_) fill_columns(board.columns);
  SetWindowTextW(item(IDC_LINE_TITLE), board.stopping ? stopping_label.c_str() : wide(board.title).c_str());
  set_text(item(IDC_LINE_VERDICT), board.verdict);
  // Drawn from the board and not from the window's text, so a new colour under the same word needs
  // this repaint. No erasing: draw_item() fills the whole box.
  InvalidateRect(item(IDC_LINE_VERDICT), nullptr, FALSE);
  set_text(item(IDC_LINE_REASON), board.reason);
  set_text(item(IDC_LINE_DEVICE), board.device);
  set_text(item(IDC_LINE_COUNTS), board.counts);
  set_text(item(IDC_LINE_STOP), station::with_access_key(board.stop, STOP_KEY));
  set_text(item(IDC_LINE_RETRY), station::with_access_key(board.retry_failed, RETRY_KEY));
  // first_open_command() reads this state to choose between Stop and Retry.
  EnableWindow(item(IDC_LINE_STOP), !board.stopping);
  // The scroll position stays where the operator left it. The repaint after it is needed because
  // the cells can change while the count does not.
  SendMessageW(item(IDC_LINE_LIST), LVM_SETITEMCOUNT, board_.rows.size(), LVSICF_NOSCROLL);
  InvalidateRect(item(IDC_LINE_LIST), nullptr, FALSE);
  // Later updates end here; the swap of visible controls happens only on the change from hidden to
  // shown.
  if (shown_) return;
  shown_ = true;
  for (const int id : REPLACED) ShowWindow(item(id), SW_HIDE);
  for (const int id : CONTROLS) ShowWindow(item(id), SW_SHOW);
}

void LinePanel::hide() {
  if (!shown_) return;
  shown_ = false;
  for (const int id : CONTROLS) ShowWindow(item(id), SW_HIDE);
  for (const int id : REPLACED) ShowWindow(item(id), SW_SHOW);
}

// Left, the verdict and what goes with it, the commands under them; right,
// the job's devices. Distances in the dialog's units, which follow its font
// and so the screen's scale.
void LinePanel::place(const RECT& area) {
  if (!dialog_) return;
  // Turns dialog units into pixels with the dialog's current font, so one call serves every
  // distance below.
  const auto at = [&](int x, int y) {
    RECT r{0, 0, x, y};
    MapDialogRect(dialog_, &r);
    return POINT{r.right, r.bottom};
  };
  // A dialog's line of text is 8 of its units high: the reason shows four
  // (the longest, a refusal with its advice, goes on in the log and the list).
  const POINT gap = at(7, 4), line = at(0, 10), reason = at(0, 4 * 8), button = at(0, 15);
  // Two fifths of the width, but at least 150 units: 1000 pixels give 400, while in 300 pixels
  // with 150 units measuring 225 the left side takes 225 and not 120.
  const int width = area.right - area.left, left_width = std::max(width * 2 / 5, static_cast<int>(at(150, 0).x));
  const int right = area.left + left_width, top = area.top + line.y + gap.y;
  const auto move = [&](int id, int x, int y, int w, int h) {
    MoveWindow(item(id), x, y, std::max(0, w), std::max(0, h), FALSE);
  };
  // The left side is stacked from the bottom up, and the verdict gets the height that remains
  // between the title and the reason. In a very low area that goes negative, which move() turns
  // into zero.
  const int buttons_top = area.bottom - button.y;
  const int counts_top = buttons_top - gap.y - line.y, device_top = counts_top - line.y;
  const int reason_top = device_top - gap.y / 2 - reason.y;
  move(IDC_LINE_TITLE, area.left, area.top, width, line.y);
  move(IDC_LINE_VERDICT, area.left, top, left_width, reason_top - gap.y / 2 - top);
  move(IDC_LINE_REASON, area.left, reason_top, left_width, reason.y);
  move(IDC_LINE_DEVICE, area.left, device_top, left_width, line.y);
  move(IDC_LINE_COUNTS, area.left, counts_top, left_width, line.y);
  move(IDC_LINE_STOP, area.left, buttons_top, (left_width - gap.x) / 2, button.y);
  // Both buttons share the left width around one gap: at 400 wide with a gap of 12, Stop covers 0
  // to 194 and Retry 206 to 400.
  move(IDC_LINE_RETRY, area.left + (left_width + gap.x) / 2, buttons_top, (left_width - gap.x) / 2, button.y);
  move(IDC_LINE_LIST, right + gap.x, top, area.right - right - gap.x, area.bottom - top);
  // For the last column this style fills the rest of the list, so it has to be asked again after
  // each change of width.
  SendMessageW(item(IDC_LINE_LIST), LVM_SETCOLUMNWIDTH, LINE_COLUMNS - 1, MAKELPARAM(LVSCW_AUTOSIZE_USEHEADER, 0));
  // The title in bold at the dialog's size, which a change of scale changes.
  LOGFONTW look = font_of(dialog_);
  look.lfWeight = FW_BOLD;
  // A control uses the font handle it is given without copying it, so the panel keeps the font
  // alive in bold_.
  bold_ = Font(CreateFontIndirectW(&look));
  SendMessageW(item(IDC_LINE_TITLE), WM_SETFONT, reinterpret_cast<WPARAM>(bold_.get()), FALSE);
  // The moves above asked for no repainting; everything is redrawn once here.
  for (const int id : CONTROLS) InvalidateRect(item(id), nullptr, TRUE);
}

HWND LinePanel::first_open_command() const {
  return IsWindowEnabled(item(IDC_LINE_STOP)) ? item(IDC_LINE_STOP) : item(IDC_LINE_RETRY);
}

// Runs once, at the first show(), since the titles come with the board. Titles of later boards are
// not read.
void LinePanel::fill_columns(const std::vector<std::string>& titles) {
  const HWND list = item(IDC_LINE_LIST);
  for (std::size_t k = 0; k < LINE_COLUMNS && k < titles.size(); ++k) {
    const std::wstring title = wide(titles[k]);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = std::max(text_width(list, title), text_width(list, TYPICAL_CELLS[k])) + CELL_PADDING;
    column.pszText = const_cast<wchar_t*>(title.c_str());
    SendMessageW(list, LVM_INSERTCOLUMNW, k, reinterpret_cast<LPARAM>(&column));
  }
  SendMessageW(list, LVM_SETCOLUMNWIDTH, LINE_COLUMNS - 1, MAKELPARAM(LVSCW_AUTOSIZE_USEHEADER, 0));
  columns_filled_ = true;
}

// An empty result means the notification is not the panel's. Zero could not say that, as it is a
// real answer to both kinds handled here.
std::optional<LRESULT> LinePanel::notify(const NMHDR& header) {
  if (header.idFrom != IDC_LINE_LIST) return std::nullopt;
  switch (header.code) {
    case LVN_GETDISPINFOW: return give_cell(*reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header))), 0;
    case NM_CUSTOMDRAW: return custom_draw(*reinterpret_cast<NMLVCUSTOMDRAW*>(const_cast<NMHDR*>(&header)));
    default: return std::nullopt;
  }
}

void LinePanel::give_cell(NMLVDISPINFOW& info) const {
  LVITEMW& cell = info.item;
  if (!(cell.mask & LVIF_TEXT) || cell.cchTextMax <= 0) return;
  const auto row = static_cast<std::size_t>(cell.iItem);
  const auto column = static_cast<std::size_t>(cell.iSubItem);
  // The row asked for may lie outside the current board; such a cell gets an empty text. The signs
  // are tested too, as a negative index turns huge in the unsigned casts.
  if (cell.iItem < 0 || row >= board_.rows.size() || cell.iSubItem < 0 || column >= LINE_COLUMNS) {
    cell.pszText[0] = L'\0';
    return;
  }
  // Copies at most cchTextMax characters with the terminator, cutting a longer text short.
  lstrcpynW(cell.pszText, cells_of(board_.rows[row])[column].c_str(), cell.cchTextMax);
}

LRESULT LinePanel::custom_draw(NMLVCUSTOMDRAW& draw) const {
  // Without this answer the control would not send the per-row stage in which the colour is set.
  if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (draw.nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
  const std::size_t row = draw.nmcd.dwItemSpec;
  if (row >= board_.rows.size()) return CDRF_DODEFAULT;
  switch (board_.rows[row].kind) {
    case station::Verdict::pass: draw.clrText = PASS_TEXT; break;
    case station::Verdict::fail: draw.clrText = FAIL_TEXT; break;
    case station::Verdict::skipped: draw.clrText = GetSysColor(COLOR_GRAYTEXT); break;
  }
  // The list still draws the row itself, with the colour just put into the structure.
  return CDRF_DODEFAULT;
}

bool LinePanel::draw_item(const DRAWITEMSTRUCT& drawn) const {
  if (drawn.CtlID != IDC_LINE_VERDICT) return false;
  const COLORREF background = verdict_background(board_);
  const HBRUSH brush = CreateSolidBrush(background);
  FillRect(drawn.hDC, &drawn.rcItem, brush);
  DeleteObject(brush);
  const std::wstring text = wide(board_.verdict);
  const LOGFONTW look = verdict_font(drawn.hDC, dialog_, text, drawn.rcItem);
  const HFONT font = CreateFontIndirectW(&look);
  const HGDIOBJ old = SelectObject(drawn.hDC, font);
  SetBkMode(drawn.hDC, TRANSPARENT);
  // White on green or red; the system's text colour on the neutral grey.
  SetTextColor(drawn.hDC, background == NEUTRAL_BACKGROUND ? GetSysColor(COLOR_WINDOWTEXT) : RGB(255, 255, 255));
  // Centred both ways, in as many lines as it takes.
  RECT box = drawn.rcItem;
  InflateRect(&box, -4, 0);
  RECT needed = box;
  constexpr UINT FORM = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX;
  DrawTextW(drawn.hDC, text.c_str(), -1, &needed, FORM | DT_CALCRECT);
  // DrawText centres vertically only for a single line, so the wrapped height is measured first
  // and the top moved by half the rest: 100 high with 60 needed moves it 20. A text taller than
  // the box starts at the top.
  box.top += std::max(0L, ((box.bottom - box.top) - (needed.bottom - needed.top)) / 2);
  DrawTextW(drawn.hDC, text.c_str(), -1, &box, FORM);
  SelectObject(drawn.hDC, old);
  DeleteObject(font);
  return true;
}

}  // namespace kavesh::win32
