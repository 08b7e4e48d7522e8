#include "win32/layout.h"

#include <algorithm>

namespace kavesh::win32 {
namespace {

// A control stretched by a shrinking window keeps no less than nothing.
void apply(Anchor anchor, long& low, long& high, int grown) {
  if (anchor == Anchor::stretch) high = std::max(low, high + grown);
  if (anchor == Anchor::far_edge) low += grown, high += grown;
}

SIZE client_size(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return {client.right, client.bottom};
}

}  // namespace

RECT anchored(const RECT& laid_out, const AnchorRule& rule, int dx, int dy) {
  RECT place = laid_out;
  apply(rule.across, place.left, place.right, dx);
  apply(rule.down, place.top, place.bottom, dy);
  return place;
}

void Layout::attach(HWND dialog, const std::vector<AnchorRule>& rules) {
  dialog_ = dialog;
  client_ = client_size(dialog);
  RECT window{};
  GetWindowRect(dialog, &window);
  smallest_ = {window.right - window.left, window.bottom - window.top};
  const HDC drawing = GetDC(dialog);
  dpi_ = GetDeviceCaps(drawing, LOGPIXELSY);
  ReleaseDC(dialog, drawing);
  for (const AnchorRule& rule : rules) {
    const HWND control = GetDlgItem(dialog, rule.id);
    RECT place{};
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
    controls_.push_back({rule, place});
  }
}

void Layout::resize() {
  const SIZE now = client_size(dialog_);
  // Minimised: the client area is empty, and the controls keep their places.
  if (controls_.empty() || now.cx == 0 || now.cy == 0) return;
  // Smaller than the template only on a screen smaller than it: the table gives up its room first.
  const int dx = now.cx - client_.cx, dy = now.cy - client_.cy;
  HDWP moves = BeginDeferWindowPos(static_cast<int>(controls_.size()));
  for (const Placed& p : controls_) {
    const RECT r = anchored(p.laid_out, p.rule, dx, dy);
    if (moves)
      moves = DeferWindowPos(moves, GetDlgItem(dialog_, p.rule.id), nullptr, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (moves) EndDeferWindowPos(moves);
  // The group boxes' frames are drawn over what lay behind them.
  InvalidateRect(dialog_, nullptr, TRUE);
}

void Layout::rescale(int dpi) {
  if (dpi <= 0 || dpi == dpi_) return;
  const auto scaled = [&](long v) { return static_cast<long>(MulDiv(v, dpi, dpi_)); };
  for (Placed& p : controls_)
    p.laid_out = {scaled(p.laid_out.left), scaled(p.laid_out.top), scaled(p.laid_out.right), scaled(p.laid_out.bottom)};
  client_ = {scaled(client_.cx), scaled(client_.cy)};
  smallest_ = {scaled(smallest_.cx), scaled(smallest_.cy)};
  dpi_ = dpi;
}

// No smaller than the template, unless the screen itself is smaller.
void Layout::limit(MINMAXINFO& limits) const {
  if (!dialog_) return;  // asked while the window is made, before the template is laid out
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  SIZE least = smallest_;
  if (GetMonitorInfoW(MonitorFromWindow(dialog_, MONITOR_DEFAULTTONEAREST), &monitor)) {
    least.cx = std::min(least.cx, monitor.rcWork.right - monitor.rcWork.left);
    least.cy = std::min(least.cy, monitor.rcWork.bottom - monitor.rcWork.top);
  }
  limits.ptMinTrackSize = {least.cx, least.cy};
}

}  // namespace kavesh::win32
