/*
 * Runs a modeless window whose timer calls the owner's tick function while it is visible. create()
 * must come first: it stores the callbacks and hands the object's address to the window procedure,
 * which finds it again for each later message. show() both opens and updates the window, and
 * hide() stops the timer and so the ticks.
 */
#include "win32/progress_dialog.h"

#include <commctrl.h>

#include <utility>

#include "win32/resource.h"
#include "win32/wide.h"

namespace kavesh::win32 {
namespace {

constexpr int BAR_RANGE = 1000;  // the state's permille

}  // namespace

void ProgressDialog::create(HINSTANCE instance, HWND owner, UINT tick_ms, std::function<void()> tick,
                            std::function<void()> cancel) {
  owner_ = owner;
  tick_ms_ = tick_ms;
  tick_ = std::move(tick);
  cancel_ = std::move(cancel);
  window_ = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_PROGRESS), owner, procedure,
                               reinterpret_cast<LPARAM>(this));
  SendDlgItemMessageW(window_, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, BAR_RANGE);
}

INT_PTR CALLBACK ProgressDialog::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, l);
    return TRUE;
  }
  // Null for messages that arrive before WM_INITDIALOG has stored the object; those get the
  // default handling.
  auto* self = reinterpret_cast<ProgressDialog*>(GetWindowLongPtrW(window, DWLP_USER));
  if (!self) return FALSE;
  switch (message) {
    case WM_TIMER:
      if (w == TIMER_ID && self->tick_) self->tick_();
      return TRUE;
    case WM_COMMAND:
      // Enter and Escape never close it; the Cancel button asks the job to stop.
      if (LOWORD(w) == IDCANCEL && HIWORD(w) == BN_CLICKED && l != 0 && self->cancel_) self->cancel_();
      return TRUE;
    default: return FALSE;
  }
}

void ProgressDialog::show(const station::ProgressState& state, const std::wstring& cancel_label) {
  SetDlgItemTextW(window_, IDC_PROGRESS_TEXT, wide(state.text).c_str());
  SetDlgItemTextW(window_, IDC_PROGRESS_DETAIL, wide(state.detail).c_str());
  SendDlgItemMessageW(window_, IDC_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(state.permille), 0);
  const HWND button = GetDlgItem(window_, IDCANCEL);
  SetWindowTextW(button, cancel_label.c_str());
  // Once cancelling, the button stays visible but greyed, so the job is asked only once.
  EnableWindow(button, state.can_cancel && !state.cancelling);
  ShowWindow(button, state.can_cancel ? SW_SHOW : SW_HIDE);
  // Later updates neither move the window, which the operator may have dragged, nor restart the
  // timer.
  if (shown_) return;
  shown_ = true;
  centre();
  ShowWindow(window_, SW_SHOW);
  SetTimer(window_, TIMER_ID, tick_ms_, nullptr);
}

void ProgressDialog::centre() {
  RECT main{}, own{};
  GetWindowRect(owner_, &main);
  GetWindowRect(window_, &own);
  const int width = own.right - own.left, height = own.bottom - own.top;
  // An owner at 100 and 800 wide with a window 300 wide puts the left edge at 100 + 250 = 350.
  SetWindowPos(window_, HWND_TOP, main.left + (main.right - main.left - width) / 2,
               main.top + (main.bottom - main.top - height) / 2, 0, 0, SWP_NOSIZE);
}

void ProgressDialog::hide() {
  KillTimer(window_, TIMER_ID);
  ShowWindow(window_, SW_HIDE);
  // Lets the next show() centre the window and start the timer again.
  shown_ = false;
}

}  // namespace kavesh::win32
