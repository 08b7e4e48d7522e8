#include "win32/fonts.h"

#include <array>
#include <cwchar>

namespace kavesh::win32 {
namespace {

// Fixed-pitch faces first: Windows' own Korean ones (on a Korean system,
// or with the Korean supplemental fonts), then the CJK face a Linux system
// under Wine usually has; then the proportional face every Windows since 7
// has, which at least draws the text.
constexpr std::array<const wchar_t*, 5> HANGUL_FACES = {L"GulimChe", L"D2Coding", L"Noto Sans Mono CJK KR",
                                                       L"Malgun Gothic", L"Gulim"};

bool installed(const wchar_t* face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
  bool found = false;
  const HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(
      screen, &wanted, [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM l) -> int {
        *reinterpret_cast<bool*>(l) = true;
        return 0;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

}  // namespace

LOGFONTW font_of(HWND control) {
  LOGFONTW look{};
  auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  GetObjectW(font, sizeof look, &look);
  return look;
}

Font bold_font_of(HWND control) {
  LOGFONTW look = font_of(control);
  look.lfWeight = FW_BOLD;
  return Font(CreateFontIndirectW(&look));
}

Font hangul_font_for(HWND control) {
  for (const wchar_t* face : HANGUL_FACES) {
    if (!installed(face)) continue;
    LOGFONTW look = font_of(control);
    look.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(look.lfFaceName, face, LF_FACESIZE - 1);
    look.lfFaceName[LF_FACESIZE - 1] = L'\0';
    return Font(CreateFontIndirectW(&look));
  }
  return Font();
}

}  // namespace kavesh::win32
