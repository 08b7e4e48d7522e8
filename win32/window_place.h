#pragma once
// Where the main window was left, kept between starts as "x,y,width,height"
// of its normal (neither maximised nor minimised) place, and brought back
// onto a screen that is there now: a place kept on a monitor since
// unplugged, or a setting mangled by hand, must not open the window where
// nobody sees it.

#include <windows.h>

#include <optional>
#include <string>

namespace kavesh::win32 {

// The place a setting holds; none for anything but four whole numbers of
// a believable size.
std::optional<RECT> parse_place(const std::string& setting);
std::string place_setting(const RECT& place);

// `place` moved (and shrunk when it must) into `work_area`, no smaller than `minimum`.
RECT place_within(const RECT& place, const RECT& work_area, SIZE minimum);

// The window at its kept place, on the monitor nearest to it; where the
// template put it when nothing believable was kept. Either way within the
// monitor's work area: a template taller than a small screen (or than a
// large font makes it) shrinks to it.
void restore_place(HWND window, const std::string& setting, SIZE minimum);
// The window's normal place, whether it is maximised or minimised now.
std::string normal_place(HWND window);

}  // namespace kavesh::win32
