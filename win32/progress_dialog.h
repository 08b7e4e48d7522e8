#pragma once
// The progress dialog over the main dialog while a job runs (template 129):
// a line of text, a bar that fills in the job's deadline (ticks of 100 ms)
// and then waits full, a line of detail (the elapsed time against the
// deadline, or what a write to many has done), and a Cancel button for a
// job that can stop early.

#include <windows.h>

#include <functional>
#include <string>

namespace kavesh::win32 {

class ProgressDialog {
 public:
  static constexpr UINT_PTR TIMER_ID = 1000;
  static constexpr UINT TICK_MS = 100;

  // Created hidden, modeless, owned by `owner`.
  void create(HINSTANCE instance, HWND owner);
  HWND window() const { return window_; }
  // Centred over the owner: the text, a bar filling in `seconds`.
  void show(const std::wstring& text, int seconds);
  void set_text(const std::wstring& text);
  void set_detail(const std::wstring& text);
  void restart_bar();
  // Each tick shows the elapsed time against the bar's seconds.
  void show_elapsed(bool on) { show_elapsed_ = on; }
  // A Cancel button that runs `cancel` once; none when `cancel` is empty.
  void offer_cancel(std::function<void()> cancel);
  void hide();

 private:
  static INT_PTR CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  void tick();

  HWND window_ = nullptr;
  HWND owner_ = nullptr;
  int seconds_ = 0;
  int steps_ = 0;
  int tick_ = 0;
  bool show_elapsed_ = false;
  std::function<void()> on_cancel_;
};

}  // namespace kavesh::win32
