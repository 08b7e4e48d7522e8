#include "kavesh/system_error.h"

#include <windows.h>

#include <cstring>

namespace kavesh::platform {

// Two kinds of number reach here on Windows: the C library's error numbers
// (files; all below 200) and the system's own codes (sockets, resolver:
// WSA codes from 10000), which the system words.
std::string system_error_text(int code) {
  if (code >= 0 && code < 200) {
    char buffer[256] = {};
    return strerror_s(buffer, sizeof buffer, code) == 0 ? std::string(buffer) : std::string("Unknown error");
  }
  wchar_t* words = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
  std::string text;
  if (length > 0 && words) {
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, words, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(bytes > 0 ? bytes : 0));
    if (bytes > 0) ::WideCharToMultiByte(CP_UTF8, 0, words, static_cast<int>(length), text.data(), bytes, nullptr, nullptr);
  }
  if (words) ::LocalFree(words);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text.empty() ? std::string("Unknown error") : text;
}

}  // namespace kavesh::platform
