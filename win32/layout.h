#pragma once
// The main window's controls follow its size: each control keeps its
// distances to the window's edges as the template laid them out, and
// grows or moves with the edge it is anchored to. The window starts at the
// template's size, which is also the smallest it can be made (within the
// screen's work area).

#include <windows.h>

#include <vector>

namespace kavesh::win32 {

// Along one axis: the control stays with the near edge, stretches with the
// far one, or moves with the far one.
enum class Anchor { near_edge, stretch, far_edge };

struct AnchorRule {
  int id;
  Anchor across;
  Anchor down;
};

// A control's rectangle at a client size grown by (dx, dy) from the template's.
RECT anchored(const RECT& laid_out, const AnchorRule& rule, int dx, int dy);

class Layout {
 public:
  // Called once the template is laid out (WM_INITDIALOG).
  void attach(HWND dialog, const std::vector<AnchorRule>& rules);
  void resize();                          // WM_SIZE
  void limit(MINMAXINFO& limits) const;  // WM_GETMINMAXINFO
  // The window moved to a monitor of another scale (WM_DPICHANGED, before
  // the system rescales the controls and the window): the template's
  // places and sizes as they are at `dpi`.
  void rescale(int dpi);
  SIZE smallest() const { return smallest_; }

 private:
  struct Placed {
    AnchorRule rule;
    RECT laid_out;
  };
  HWND dialog_ = nullptr;
  std::vector<Placed> controls_;
  SIZE client_{};
  SIZE smallest_{};
  int dpi_ = USER_DEFAULT_SCREEN_DPI;
};

}  // namespace kavesh::win32
