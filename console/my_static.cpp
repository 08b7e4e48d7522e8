#include "console/my_static.h"

namespace kavesh {

// The dialog's font size, bold (the product name is meant to stand out, not to grow).
CMyStatic::CMyStatic(QWidget* parent) : QLabel(parent) {
  QFont bold = font();
  bold.setBold(true);
  setFont(bold);
  setAutoFillBackground(false);
  set_colour(colour_);
}

void CMyStatic::set_colour(const QColor& colour) {
  colour_ = colour;
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, colour_);
  setPalette(palette);
}

}  // namespace kavesh
