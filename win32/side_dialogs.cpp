/*
 * Shows the about, details and results windows as modal dialogs, each with its own window
 * procedure. Details and results pass the address of a local structure through DialogBoxParamW;
 * the procedure stores it at WM_INITDIALOG and reads it back for later messages. That works
 * because the call returns only after the dialog has closed, so the structure outlives the window.
 * The results window also reports the selected devices to its caller while it is still open.
 */
#include "win32/side_dialogs.h"

#include <commctrl.h>

#include "station/messages.h"
#include "win32/fonts.h"
#include "win32/resource.h"
#include "win32/texts.h"
#include "win32/wide.h"
#include "strings/program_version.h"

namespace kavesh::win32 {
namespace {

// Each dialog keeps what it shows in its user data from WM_INITDIALOG on.
template <typename Content>
Content& content_of(HWND window) {
  // Nothing checks the type: it must be the one keep_content() stored for this window, and
  // WM_INITDIALOG must have passed.
  return *reinterpret_cast<Content*>(GetWindowLongPtrW(window, DWLP_USER));
}

template <typename Content>
Content& keep_content(HWND window, LPARAM l) {
  SetWindowLongPtrW(window, DWLP_USER, l);
  return content_of<Content>(window);
}

// OK and Cancel both end the dialog, which also covers Escape and the title bar's close box, as
// Windows sends those as IDCANCEL. Other commands count as handled and do nothing.
INT_PTR close_on_command(HWND window, WPARAM w) {
  if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) EndDialog(window, LOWORD(w));
  return TRUE;
}

// Makes the row with its first column; set_cell() can fill the others only after that. The list
// copies the text, so the caller's string may go afterwards, and the cast is there only because
// the structure has no const pointer.
void insert_row(HWND list, int row, const std::wstring& first) {
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.pszText = const_cast<wchar_t*>(first.c_str());
  SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

void set_cell(HWND list, int row, int column, const std::wstring& text) {
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = const_cast<wchar_t*>(text.c_str());
  SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Report-mode columns, `widths` in dialog units of the list's parent.
void add_columns(HWND list, const std::vector<std::wstring>& titles, const std::vector<int>& widths) {
  const HWND parent = GetParent(list);
  // Stops at the shorter of the two lists.
  for (std::size_t k = 0; k < titles.size() && k < widths.size(); ++k) {
    RECT width{0, 0, widths[k], 0};
    MapDialogRect(parent, &width);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = width.right;
    column.pszText = const_cast<wchar_t*>(titles[k].c_str());
    SendMessageW(list, LVM_INSERTCOLUMNW, k, reinterpret_cast<LPARAM>(&column));
  }
}

INT_PTR CALLBACK about_procedure(HWND window, UINT message, WPARAM w, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowTextW(window, text(StringId::about_title).c_str());
      SetDlgItemTextW(window, IDC_ABOUT_VERSION, wide(station::fill_text(string_text(StringId::about_version, view_language()), {kavesh::program_version()})).c_str());
      SetDlgItemTextW(window, IDC_ABOUT_PURPOSE, text(StringId::about_purpose).c_str());
      SetDlgItemTextW(window, IDOK, text(StringId::ok).c_str());
      return TRUE;
    case WM_COMMAND: return close_on_command(window, w);
    default: return FALSE;
  }
}

struct Details {
  std::wstring title;
  std::wstring text;
  std::wstring close;
  Font font;
};

INT_PTR CALLBACK details_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_INITDIALOG: {
      Details& details = keep_content<Details>(window, l);
      SetWindowTextW(window, details.title.c_str());
      SetDlgItemTextW(window, IDCANCEL, details.close.c_str());
      const HWND view = GetDlgItem(window, IDC_DETAILS_TEXT);
      // Kept in the structure and not in a local variable, because the control goes on using the
      // handle until the dialog closes. When no font comes back, the view keeps the dialog's own.
      details.font = hangul_font_for(view);
      if (details.font) SendMessageW(view, WM_SETFONT, reinterpret_cast<WPARAM>(details.font.get()), FALSE);
      SetWindowTextW(view, details.text.c_str());
      // The focus on Close: the text is read, not selected.
      SetFocus(GetDlgItem(window, IDCANCEL));
      // FALSE tells Windows to leave the focus where it was just set; TRUE would move it to the
      // first control.
      return FALSE;
    }
    case WM_COMMAND: return close_on_command(window, w);
    default: return FALSE;
  }
}

// The first two members refer to the arguments of show_results(), which stay alive as long as the
// modal call runs.
struct ResultsShown {
  const station::Results& results;
  const std::function<void(const std::vector<MacAddress>&)>& select;
  std::vector<std::size_t> listed;  // the rows of the list, as numbers into results.rows
};

// Rebuilds the list from the start and records which result each visible row stands for. With
// results 1 and 3 failed out of 0 to 3, the failures-only list has two rows and `listed` is {1,
// 3}, so its row 1 leads to result 3. Drawing is off meanwhile, so the list does not flicker row
// by row.
void fill_results(HWND window, bool failures_only) {
  ResultsShown& shown = content_of<ResultsShown>(window);
  const HWND list = GetDlgItem(window, IDC_RESULT_LIST);
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  shown.listed.clear();
  for (std::size_t k = 0; k < shown.results.rows.size(); ++k) {
    const station::ResultRow& r = shown.results.rows[k];
    if (failures_only && r.succeeded()) continue;
    // The number of rows kept so far is the next list row; it falls behind k as soon as a row has
    // been left out.
    const int row = static_cast<int>(shown.listed.size());
    insert_row(list, row, wide(r.device));
    set_cell(list, row, 1, wide(r.word));
    set_cell(list, row, 2, wide(r.problem));
    shown.listed.push_back(k);
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
}

// Sends the whole selection each time, not the change; with nothing selected the caller gets an
// empty list. An empty `select` means nobody is listening.
void tell_selection(HWND window) {
  ResultsShown& shown = content_of<ResultsShown>(window);
  if (!shown.select) return;
  const HWND list = GetDlgItem(window, IDC_RESULT_LIST);
  std::vector<MacAddress> macs;
  // Starting from -1 includes row 0 in the search, and the list answers -1 after the last selected
  // row, which ends the loop.
  for (int at = -1; (at = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(at),
                                                          LVNI_SELECTED))) >= 0;)
    if (static_cast<std::size_t>(at) < shown.listed.size()) macs.push_back(shown.results.rows[shown.listed[at]].mac);
  shown.select(macs);
}

void init_results(HWND window) {
  const station::Results& results = content_of<ResultsShown>(window).results;
  SetWindowTextW(window, wide(results.title).c_str());
  SetDlgItemTextW(window, IDC_RESULT_SUMMARY, wide(results.summary).c_str());
  SetDlgItemTextW(window, IDC_FAILURES_ONLY, wide(results.failures_only).c_str());
  SetDlgItemTextW(window, IDOK, wide(results.close).c_str());
  const HWND list = GetDlgItem(window, IDC_RESULT_LIST);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
  std::vector<std::wstring> titles;
  for (const std::string& c : results.columns) titles.push_back(wide(c));
  // Fills missing titles with empty ones and drops extra ones, so the three columns fill_results()
  // writes to exist whatever the results bring.
  titles.resize(3);
  add_columns(list, titles, {150, 90, 140});
  fill_results(window, false);
}

INT_PTR CALLBACK results_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    // The content is stored first, because init_results() reads it back through the window.
    case WM_INITDIALOG: return keep_content<ResultsShown>(window, l), init_results(window), TRUE;
    case WM_COMMAND:
      if (LOWORD(w) == IDC_FAILURES_ONLY)
        return fill_results(window, IsDlgButtonChecked(window, IDC_FAILURES_ONLY) == BST_CHECKED), TRUE;
      return close_on_command(window, w);
    case WM_NOTIFY: {
      const auto& change = *reinterpret_cast<const NMLISTVIEW*>(l);
      // Focus changes arrive here too; comparing the old and new states lets through only a change
      // of the selected flag. Moving the selection from one row to another can report twice, once
      // for each row.
      if (change.hdr.idFrom == IDC_RESULT_LIST && change.hdr.code == LVN_ITEMCHANGED &&
          (change.uChanged & LVIF_STATE) && ((change.uNewState ^ change.uOldState) & LVIS_SELECTED))
        tell_selection(window);
      return FALSE;
    }
    default: return FALSE;
  }
}

}  // namespace

void show_about(HINSTANCE instance, HWND owner) {
  DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_ABOUT), owner, about_procedure, 0);
}

void show_details(HINSTANCE instance, HWND owner, const std::wstring& title, const std::wstring& text,
                  const std::wstring& close) {
  Details details{title, text, close, {}};
  DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_DETAILS), owner, details_procedure,
                  reinterpret_cast<LPARAM>(&details));
}

void show_results(HINSTANCE instance, HWND owner, const station::Results& results,
                  const std::function<void(const std::vector<MacAddress>&)>& select) {
  // `listed` starts empty and is filled when the dialog opens.
  ResultsShown shown{results, select, {}};
  DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_RESULTS), owner, results_procedure,
                  reinterpret_cast<LPARAM>(&shown));
}

}  // namespace kavesh::win32
