#pragma once
// A label drawn in a colour of its own, in bold, on the dialog's background:
// the product label of the main dialog.

#include <QColor>
#include <QLabel>

namespace kavesh {

class CMyStatic : public QLabel {
 public:
  explicit CMyStatic(QWidget* parent = nullptr);
  void set_colour(const QColor& colour);
  const QColor& colour() const { return colour_; }

 private:
  QColor colour_{255, 0, 0};
};

}  // namespace kavesh
