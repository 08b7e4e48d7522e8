#pragma once
// The fonts the view makes beside the dialogs' own: the product's name in
// bold, and a device's details in a face that has Hangul (comments and the
// Korean record are drawn as boxes in a face without it).

#include <windows.h>

#include <memory>
#include <type_traits>

namespace kavesh::win32 {

struct FontDeleter {
  void operator()(HFONT font) const { DeleteObject(font); }
};
using Font = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

// The font `control` (or a dialog) draws with: the system's dialog font
// when it was given none.
LOGFONTW font_of(HWND control);
// The font `control` draws with, in bold.
Font bold_font_of(HWND control);
// A face with Hangul at the size of `control`'s font: a fixed-pitch one
// when the system has one (the details line their values up in columns),
// else any; none when the system has none, and the control keeps its own.
Font hangul_font_for(HWND control);

}  // namespace kavesh::win32
