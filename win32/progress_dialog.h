#pragma once
// The progress window over the main one while a job runs (template 129):
// what the session's progress says (a line of text, the bar, a line of
// detail) and a Cancel button when the job can stop early. Its own timer
// is the session's clock while it shows.

#include <windows.h>

#include <functional>
#include <string>

#include "station/operator_ports.h"

namespace kavesh::win32 {

class ProgressDialog {
 public:
  static constexpr UINT_PTR TIMER_ID = 1000;

  // Created hidden, modeless, owned by `owner`: `tick` runs every
  // `tick_ms` while it shows, `cancel` when Cancel is pressed.
  void create(HINSTANCE instance, HWND owner, UINT tick_ms, std::function<void()> tick,
              std::function<void()> cancel);
  HWND window() const { return window_; }
  // Shown centred over the owner the first time, brought up to date after.
  void show(const station::ProgressState& state, const std::wstring& cancel_label);
  void hide();

 private:
  static INT_PTR CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  void centre();

  HWND window_ = nullptr;
  HWND owner_ = nullptr;
  UINT tick_ms_ = 100;
  bool shown_ = false;
  std::function<void()> tick_;
  std::function<void()> cancel_;
};

}  // namespace kavesh::win32
