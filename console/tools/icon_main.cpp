// kavesh-icon: the program icon (console/resources/kavesh.svg) drawn as a
// Windows icon file, for the Windows dialog's resources. Run by
// scripts/make_windows_icon; not installed.
#include <QGuiApplication>
#include <QIcon>
#include <QImageWriter>
#include <QPainter>

#include "console/kavesh_app.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  QGuiApplication app(argc, argv);
  kavesh::register_console_resources();
  QImage image(48, 48, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  QIcon(QStringLiteral(":/kavesh/kavesh.svg")).paint(&painter, image.rect());
  painter.end();
  QImageWriter writer(QString::fromLocal8Bit(argv[1]), "ico");
  return writer.write(image) ? 0 : 1;
}
