/*
 * Turns a window's rectangle into a line of four numbers and back, and fits a restored one to a
 * monitor. Saving runs from normal_place to place_setting; restoring runs from parse_place through
 * place_within to the move itself. Nothing is remembered between calls, so the caller stores the
 * string.
 */
#include "win32/window_place.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace kavesh::win32 {
namespace {

// Beyond any desktop of today's monitors, and far from overflowing a RECT's sums.
constexpr long FARTHEST = 100'000;

int width_of(const RECT& r) { return r.right - r.left; }
int height_of(const RECT& r) { return r.bottom - r.top; }

// Start and length along one axis, kept inside [low, high).
void fit(long& start, long& length, long low, long high, long least) {
  // Length goes first because the start's upper bound depends on it. The inner min keeps clamp's
  // bounds in order: with 600 pixels available and a least of 800, length becomes 600 and start
  // becomes low.
  length = std::clamp(length, std::min(least, high - low), high - low);
  start = std::clamp(start, low, high - length);
}

}  // namespace

std::optional<RECT> parse_place(const std::string& setting) {
  std::array<long, 4> numbers{};
  const char* at = setting.data();
  const char* const end = setting.data() + setting.size();
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    // from_chars skips no blanks, so "10, 20,800,600" is refused at the second number.
    if (k > 0 && (at == end || *at++ != ',')) return std::nullopt;
    const auto [next, error] = std::from_chars(at, end, numbers[k]);
    if (error != std::errc() || numbers[k] < -FARTHEST || numbers[k] > FARTHEST) return std::nullopt;
    at = next;
  }
  // Trailing characters refuse the whole setting, as does a width or height of zero or less.
  if (at != end || numbers[2] <= 0 || numbers[3] <= 0) return std::nullopt;
  return RECT{numbers[0], numbers[1], numbers[0] + numbers[2], numbers[1] + numbers[3]};
}

std::string place_setting(const RECT& place) {
  return std::to_string(place.left) + "," + std::to_string(place.top) + "," + std::to_string(width_of(place)) + "," +
         std::to_string(height_of(place));
}

RECT place_within(const RECT& place, const RECT& work_area, SIZE minimum) {
  long left = place.left, width = width_of(place), top = place.top, height = height_of(place);
  fit(left, width, work_area.left, work_area.right, minimum.cx);
  fit(top, height, work_area.top, work_area.bottom, minimum.cy);
  return RECT{left, top, left + width, top + height};
}

void restore_place(HWND window, const std::string& setting, SIZE minimum) {
  RECT kept{};
  GetWindowRect(window, &kept);
  kept = parse_place(setting).value_or(kept);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  // Without monitor data the window stays where it is.
  if (!GetMonitorInfoW(MonitorFromRect(&kept, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const RECT place = place_within(kept, monitor.rcWork, minimum);
  SetWindowPos(window, nullptr, place.left, place.top, width_of(place), height_of(place),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// The placement's normal rectangle is in workspace coordinates (the work
// area's corner is its origin); the setting keeps screen coordinates.
std::string normal_place(HWND window) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  RECT place{};
  if (!IsZoomed(window) && !IsIconic(window)) {
    GetWindowRect(window, &place);
    return place_setting(place);
  }
  GetWindowPlacement(window, &placement);
  place = placement.rcNormalPosition;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  // With a 40-pixel taskbar along the top, a normal top of 100 becomes 140 on screen. The branch
  // above needs no such shift, as GetWindowRect already gives screen coordinates.
  if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
    OffsetRect(&place, monitor.rcWork.left - monitor.rcMonitor.left, monitor.rcWork.top - monitor.rcMonitor.top);
  return place_setting(place);
}

}  // namespace kavesh::win32
