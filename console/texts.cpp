#include "console/texts.h"

#include <QLocale>

#include "kavesh/system_error.h"
#include "station/messages.h"

namespace kavesh {

Language console_language() {
  const QByteArray forced = qgetenv("KAVESH_LANG");
  if (forced == "ko") return Language::korean;
  if (forced == "en") return Language::english;
  return QLocale::system().language() == QLocale::Korean ? Language::korean : Language::english;
}

QString text_of(StringId id) {
  const std::string_view text = string_text(id, console_language());
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString format_system_error(int code) {
  QString text = QString::fromStdString(platform::format_system_error(code));
  return text.remove(QStringLiteral("\r\n"));
}

QString error_text(int code) { return QString::fromStdString(station::error_text(code, console_language())); }

}  // namespace kavesh
