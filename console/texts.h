#pragma once
// The string table in the user's interface language, as Qt strings.

#include <QString>

#include "strings/string_table.h"

namespace kavesh {

// Korean for a Korean locale, English otherwise; KAVESH_LANG=en|ko decides when set.
Language console_language();
QString text_of(int string_id);
// The message for a library or system error code (the error table of the write).
QString error_text(int code);
// "[code] text" for a system or resolver error, without line breaks.
QString format_system_error(int code);

inline constexpr int STR_ABOUT = 101;
inline constexpr int STR_SOCKETS_FAILED = 103;
inline constexpr int STR_CONFIRM_EXIT = 131;
inline constexpr int STR_SEARCHING = 132;
inline constexpr int STR_SELECT_PRODUCT = 139;
inline constexpr int STR_NO_DEVICE_FOUND = 142;
inline constexpr int STR_NO_PRODUCT_INFORMATION = 145;
inline constexpr int STR_LOCAL_INTERFACE = 147;
inline constexpr int STR_ALL_INTERFACES = 148;
inline constexpr int STR_DEVICES_LEFT_OUT = 149;

}  // namespace kavesh
