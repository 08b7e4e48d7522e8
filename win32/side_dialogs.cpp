#include "win32/side_dialogs.h"

#include <commctrl.h>

#include "win32/resource.h"
#include "win32/texts.h"
#include "win32/wide.h"

namespace kavesh::win32 {
namespace {

// Each dialog keeps what it shows in its user data from WM_INITDIALOG on.
template <typename Content>
Content* content_of(HWND window) {
  return reinterpret_cast<Content*>(GetWindowLongPtrW(window, DWLP_USER));
}

INT_PTR close_on_command(HWND window, WPARAM w) {
  if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) EndDialog(window, LOWORD(w));
  return TRUE;
}

INT_PTR CALLBACK about_procedure(HWND window, UINT message, WPARAM w, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowTextW(window, text(StringId::about_title).c_str());
      SetDlgItemTextW(window, IDC_ABOUT_VERSION, fill(text(StringId::about_version), {wide(KAVESH_VERSION)}).c_str());
      SetDlgItemTextW(window, IDC_ABOUT_PURPOSE, text(StringId::about_purpose).c_str());
      return TRUE;
    case WM_COMMAND: return close_on_command(window, w);
    default: return FALSE;
  }
}

struct Details {
  std::wstring title;
  std::wstring text;
};

INT_PTR CALLBACK details_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(window, DWLP_USER, l);
      const Details& details = *reinterpret_cast<const Details*>(l);
      SetWindowTextW(window, details.title.c_str());
      // The view lines its values up in columns.
      SendDlgItemMessageW(window, IDC_DETAILS_TEXT, WM_SETFONT,
                          reinterpret_cast<WPARAM>(GetStockObject(ANSI_FIXED_FONT)), FALSE);
      SetDlgItemTextW(window, IDC_DETAILS_TEXT, details.text.c_str());
      // The focus on Close: the text is read, not selected.
      SetFocus(GetDlgItem(window, IDCANCEL));
      return FALSE;
    }
    case WM_COMMAND: return close_on_command(window, w);
    default: return FALSE;
  }
}

struct Results {
  std::wstring summary;
  const std::vector<ResultRow>* rows;
};

void fill_results(HWND window, bool failures_only) {
  const Results& results = *content_of<Results>(window);
  const HWND list = GetDlgItem(window, IDC_RESULT_LIST);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  int row = 0;
  for (const ResultRow& r : *results.rows) {
    if (failures_only && r.succeeded) continue;
    insert_row(list, row, r.device);
    set_cell(list, row, 1, r.result);
    set_cell(list, row, 2, r.message);
    ++row;
  }
}

INT_PTR CALLBACK results_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(window, DWLP_USER, l);
      SetWindowTextW(window, text(StringId::write_results).c_str());
      SetDlgItemTextW(window, IDC_RESULT_SUMMARY, reinterpret_cast<const Results*>(l)->summary.c_str());
      SetDlgItemTextW(window, IDC_FAILURES_ONLY, text(StringId::failures_only).c_str());
      const HWND list = GetDlgItem(window, IDC_RESULT_LIST);
      SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
      add_columns(list,
                  {text(StringId::column_device), text(StringId::column_result), text(StringId::column_message)},
                  {150, 90, 140});
      fill_results(window, false);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(w) == IDC_FAILURES_ONLY)
        return fill_results(window, IsDlgButtonChecked(window, IDC_FAILURES_ONLY) == BST_CHECKED), TRUE;
      return close_on_command(window, w);
    default: return FALSE;
  }
}

}  // namespace

void show_about(HINSTANCE instance, HWND owner) {
  DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_ABOUT), owner, about_procedure, 0);
}

void show_details(HINSTANCE instance, HWND owner, const std::wstring& title, const std::wstring& text) {
  Details details{title, text};
  DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_DETAILS), owner, details_procedure,
                  reinterpret_cast<LPARAM>(&details));
}

void show_results(HINSTANCE instance, HWND owner, const std::wstring& summary, const std::vector<ResultRow>& rows) {
  Results results{summary, &rows};
  DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_RESULTS), owner, results_procedure,
                  reinterpret_cast<LPARAM>(&results));
}

void add_columns(HWND list, const std::vector<std::wstring>& titles, const std::vector<int>& widths) {
  const HWND parent = GetParent(list);
  for (std::size_t k = 0; k < titles.size(); ++k) {
    RECT width{0, 0, widths[k], 0};
    MapDialogRect(parent, &width);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = width.right;
    column.pszText = const_cast<wchar_t*>(titles[k].c_str());
    SendMessageW(list, LVM_INSERTCOLUMNW, k, reinterpret_cast<LPARAM>(&column));
  }
}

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

}  // namespace kavesh::win32
