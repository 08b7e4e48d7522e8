#pragma once
// The operator's texts in the user's interface language, as UTF-16.

#include <string>

#include "strings/string_table.h"

namespace kavesh::win32 {

// Korean for a Korean interface language, English otherwise; KAVESH_LANG=en|ko decides when set.
Language view_language();
std::wstring text(StringId id);
// The message for a library or system error code.
std::wstring error_text(int code);
// %1, %2, ... of a text replaced by the arguments.
std::wstring fill(std::wstring text, std::initializer_list<std::wstring> arguments);

}  // namespace kavesh::win32
