#pragma once
// The operator's texts in the user's interface language, as UTF-16, for
// what the view says before and beside the session (the start-up's
// failures, the About box).

#include <string>

#include "strings/string_table.h"

namespace kavesh::win32 {

// Korean for a Korean interface language, English otherwise; KAVESH_LANG=en|ko decides when set.
Language view_language();
std::wstring text(StringId id);

}  // namespace kavesh::win32
