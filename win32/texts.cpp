#include "win32/texts.h"

#include <windows.h>

#include <cstdlib>

#include "station/messages.h"
#include "win32/wide.h"

namespace kavesh::win32 {

Language view_language() {
  if (const char* forced = std::getenv("KAVESH_LANG")) {
    if (std::string_view(forced) == "ko") return Language::korean;
    if (std::string_view(forced) == "en") return Language::english;
  }
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_KOREAN ? Language::korean : Language::english;
}

std::wstring text(StringId id) { return wide(string_text(id, view_language())); }

std::wstring error_text(int code) { return wide(station::error_text(code, view_language())); }

std::wstring fill(std::wstring text, std::initializer_list<std::wstring> arguments) {
  int number = 1;
  for (const std::wstring& argument : arguments) {
    const std::wstring mark = L"%" + std::to_wstring(number++);
    for (std::size_t at = text.find(mark); at != std::wstring::npos; at = text.find(mark, at + argument.size()))
      text.replace(at, mark.size(), argument);
  }
  return text;
}

}  // namespace kavesh::win32
