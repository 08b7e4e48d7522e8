#pragma once
// The view speaks UTF-16 to Windows; everything below it speaks UTF-8.

#include <string>
#include <string_view>

namespace kavesh::win32 {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace kavesh::win32
