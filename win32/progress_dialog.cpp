#include "win32/progress_dialog.h"

#include <commctrl.h>

#include <cstdio>
#include <utility>

#include "win32/resource.h"
#include "win32/texts.h"

namespace kavesh::win32 {

void ProgressDialog::create(HINSTANCE instance, HWND owner) {
  owner_ = owner;
  window_ = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_PROGRESS), owner, procedure,
                               reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK ProgressDialog::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, l);
    return TRUE;
  }
  auto* self = reinterpret_cast<ProgressDialog*>(GetWindowLongPtrW(window, DWLP_USER));
  if (!self) return FALSE;
  switch (message) {
    case WM_TIMER:
      if (w == TIMER_ID) self->tick();
      return TRUE;
    case WM_COMMAND:
      // Enter and Escape never close it; the Cancel button asks the job to stop.
      if (LOWORD(w) == IDCANCEL && HIWORD(w) == BN_CLICKED && l != 0 && self->on_cancel_) {
        EnableWindow(GetDlgItem(window, IDCANCEL), FALSE);
        std::exchange(self->on_cancel_, {})();
      }
      return TRUE;
    default: return FALSE;
  }
}

void ProgressDialog::show(const std::wstring& text, int seconds) {
  RECT main{}, own{};
  GetWindowRect(owner_, &main);
  GetWindowRect(window_, &own);
  const int width = own.right - own.left, height = own.bottom - own.top;
  SetWindowPos(window_, HWND_TOP, main.left + (main.right - main.left - width) / 2,
               main.top + (main.bottom - main.top - height) / 2, 0, 0, SWP_NOSIZE);
  set_text(text);
  seconds_ = seconds;
  show_elapsed_ = false;
  offer_cancel({});
  restart_bar();
  ShowWindow(window_, SW_SHOW);
}

void ProgressDialog::set_text(const std::wstring& text) { SetDlgItemTextW(window_, IDC_PROGRESS_TEXT, text.c_str()); }

void ProgressDialog::set_detail(const std::wstring& text) {
  SetDlgItemTextW(window_, IDC_PROGRESS_DETAIL, text.c_str());
}

void ProgressDialog::restart_bar() {
  steps_ = seconds_ * 1000 / static_cast<int>(TICK_MS);
  tick_ = 0;
  const HWND bar = GetDlgItem(window_, IDC_PROGRESS_BAR);
  SendMessageW(bar, PBM_SETRANGE32, 0, steps_);
  SendMessageW(bar, PBM_SETPOS, 0, 0);
  set_detail(L"");
  SetTimer(window_, TIMER_ID, TICK_MS, nullptr);
}

void ProgressDialog::tick() {
  ++tick_;
  if (tick_ <= steps_) SendMessageW(GetDlgItem(window_, IDC_PROGRESS_BAR), PBM_SETPOS, static_cast<WPARAM>(tick_), 0);
  if (!show_elapsed_) return;
  wchar_t elapsed[16];
  std::swprintf(elapsed, 16, L"%.1f", tick_ * static_cast<double>(TICK_MS) / 1000.0);
  set_detail(fill(text(StringId::single_progress), {elapsed, std::to_wstring(seconds_)}));
}

void ProgressDialog::offer_cancel(std::function<void()> cancel) {
  on_cancel_ = std::move(cancel);
  const HWND button = GetDlgItem(window_, IDCANCEL);
  SetWindowTextW(button, text(StringId::cancel).c_str());
  EnableWindow(button, TRUE);
  ShowWindow(button, on_cancel_ ? SW_SHOW : SW_HIDE);
}

void ProgressDialog::hide() {
  KillTimer(window_, TIMER_ID);
  ShowWindow(window_, SW_HIDE);
}

}  // namespace kavesh::win32
