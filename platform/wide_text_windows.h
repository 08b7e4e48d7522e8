/*
 * Each conversion calls the system twice, first for the length and then to fill a string of that
 * size. A failed first call gives an empty string.
 */
#pragma once
// UTF-8 (the library's text) to and from UTF-16 (the Windows calls' text).

#include <windows.h>

#include <string>

namespace kavesh::platform {

inline std::wstring wide_of(const std::string& text) {
  // The system call treats a length of zero as an error.
  if (text.empty()) return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

inline std::string utf8_of(const wchar_t* wide) {
  if (!wide || !*wide) return {};
  // With -1 the length counts the terminating NUL, so "ab" gives 3. A failure takes 1 instead of
  // 0, which leaves one byte for the cut below.
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
  if (length > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

}  // namespace kavesh::platform
