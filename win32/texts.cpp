/*
 * Looks up a text in the language settled afresh on each call, the environment before Windows, and
 * widens it to UTF-16.
 */
#include "win32/texts.h"

#include <windows.h>

#include <cstdlib>

#include "win32/wide.h"

namespace kavesh::win32 {

Language view_language() {
  if (const char* forced = std::getenv("KAVESH_LANG")) {
    if (std::string_view(forced) == "ko") return Language::korean;
    if (std::string_view(forced) == "en") return Language::english;
  }
  // Also reached when the variable holds anything but exactly "ko" or "en", such as "KO".
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_KOREAN ? Language::korean : Language::english;
}

std::wstring text(StringId id) { return wide(string_text(id, view_language())); }

}  // namespace kavesh::win32
