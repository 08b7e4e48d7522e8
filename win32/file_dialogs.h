#pragma once
// The system's Open and Save dialogs, offering the kinds of file the
// session names in the form the common dialogs read.

#include <windows.h>

#include <string>
#include <vector>

#include "station/operator_ports.h"

namespace kavesh::win32 {

// Each kind's label, then its patterns joined by ';' (the common dialogs
// read a space as part of a pattern, so "*.kfg *.bin" would match no file),
// every part ended by a NUL and the whole by one more:
// "Environment files\0*.kfg;*.bin\0\0". A kind without patterns offers every file.
std::wstring dialog_filter(const std::vector<station::FileFilter>& filters);

// The path chosen; empty when the operator cancelled.
std::wstring choose_file_to_open(HWND owner, const std::vector<station::FileFilter>& filters,
                                 const std::wstring& initial);
std::wstring choose_file_to_save(HWND owner, const std::vector<station::FileFilter>& filters,
                                 const std::wstring& proposed);

}  // namespace kavesh::win32
