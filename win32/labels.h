#pragma once
// The main window's labels from the string table, each command's with its
// access key (the Qt dialog's keys: Alt+O opens, Alt+S searches, Alt+W
// writes...), and the table's column titles.

#include <windows.h>

#include <array>
#include <functional>
#include <string>

#include "strings/string_table.h"
#include "win32/device_list.h"

namespace kavesh::win32 {

using TextOf = std::function<std::string(StringId)>;

void set_labels(HWND dialog, const TextOf& text_of);
std::array<std::wstring, COLUMN_COUNT> column_titles(const TextOf& text_of);

}  // namespace kavesh::win32
