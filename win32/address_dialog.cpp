/*
 * Asks the address question in a modal dialog and returns the operator's answer. The caller's
 * question and an empty choice travel as one struct on the stack, whose address reaches the dialog
 * procedure with WM_INITDIALOG and is kept in the window's user data. A button press writes the
 * choice there and ends the dialog, after which the choice is read back.
 */
#include "win32/address_dialog.h"

#include "win32/resource.h"
#include "win32/wide.h"

namespace kavesh::win32 {
namespace {

// Holds references only, which is enough because the modal call returns before the caller's
// objects go away.
struct Asked {
  const station::AddressQuestion& question;
  const std::wstring& title;
  station::AddressChoice choice;
};

std::string typed_first(HWND window) {
  const HWND box = GetDlgItem(window, IDC_ADDRESS_FIRST);
  // The reported length leaves out the terminating NUL, hence the extra character; c_str() then
  // drops whatever padding remains.
  std::wstring typed(static_cast<std::size_t>(GetWindowTextLengthW(box)) + 1, L'\0');
  GetWindowTextW(box, typed.data(), static_cast<int>(typed.size()));
  return narrow(typed.c_str());
}

void init(HWND window, const Asked& asked) {
  const station::AddressQuestion& q = asked.question;
  SetWindowTextW(window, asked.title.c_str());
  SetDlgItemTextW(window, IDC_ADDRESS_QUESTION, wide(q.text).c_str());
  SetDlgItemTextW(window, IDC_ADDRESS_FIRST_LABEL, wide(q.first_label).c_str());
  SetDlgItemTextW(window, IDC_ADDRESS_FIRST, wide(q.proposed_first).c_str());
  SetDlgItemTextW(window, IDC_ADDRESS_COUNTED, wide(q.counted).c_str());
  SetDlgItemTextW(window, IDC_ADDRESS_SAME, wide(q.same).c_str());
  SetDlgItemTextW(window, IDCANCEL, wide(q.cancel).c_str());
}

INT_PTR CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_INITDIALOG) {
    // Stored before the texts are set, so that messages caused by filling the controls already
    // find it.
    SetWindowLongPtrW(window, DWLP_USER, l);
    init(window, *reinterpret_cast<const Asked*>(l));
    return TRUE;
  }
  // Messages such as WM_SETFONT come before WM_INITDIALOG, while the pointer is still null, and
  // are left to the default handling.
  auto* asked = reinterpret_cast<Asked*>(GetWindowLongPtrW(window, DWLP_USER));
  if (!asked || message != WM_COMMAND) return FALSE;
  using Kind = station::AddressChoice::Kind;
  switch (LOWORD(w)) {
    case IDOK:  // Enter: the default button, counting up
    case IDC_ADDRESS_COUNTED: asked->choice = {Kind::counted, typed_first(window)}; break;
    case IDC_ADDRESS_SAME: asked->choice = {Kind::same, {}}; break;
    // Esc and the window's close button arrive here too, as the dialog manager turns both into
    // IDCANCEL.
    case IDCANCEL: asked->choice = {Kind::cancel, {}}; break;
    default: return FALSE;
  }
  EndDialog(window, LOWORD(w));
  return TRUE;
}

}  // namespace

station::AddressChoice ask_addresses(HINSTANCE instance, HWND owner, const station::AddressQuestion& question,
                                     const std::wstring& title) {
  Asked asked{question, title, {}};
  DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_ADDRESSES), owner, procedure, reinterpret_cast<LPARAM>(&asked));
  return asked.choice;
}

}  // namespace kavesh::win32
