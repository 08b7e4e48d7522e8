#pragma once
// The string table in the user's interface language, as Qt strings.

#include <QString>

#include "strings/string_table.h"

namespace kavesh {

// Korean for a Korean locale, English otherwise; KAVESH_LANG=en|ko decides when set.
Language console_language();
QString text_of(StringId id);
// A text of the station's (UTF-8) as Qt shows it.
inline QString qt(const std::string& text) { return QString::fromStdString(text); }
// The message for a library or system error code (the error table of the write).
QString error_text(int code);
// "[code] text" for a system or resolver error, without line breaks.
QString format_system_error(int code);


}  // namespace kavesh
