/*
 * Shows the system's file dialogs and builds the filter text they read. Opening and saving share
 * one routine that differs only in flags and in the function called.
 */
#include "win32/file_dialogs.h"

#include <commdlg.h>

#include "win32/wide.h"

namespace kavesh::win32 {
namespace {

// Room for a long path (the dialogs take up to 32767 characters with the \\?\ form).
constexpr std::size_t PATH_ROOM = 32768;

std::wstring choose_file(HWND owner, const std::vector<station::FileFilter>& filters, const std::wstring& initial,
                         bool saving) {
  // The buffer carries the proposed name in and the chosen path out. Cutting the name one short of
  // the room leaves space for a NUL.
  std::wstring name = initial.substr(0, PATH_ROOM - 1);
  name.resize(PATH_ROOM, L'\0');
  // Kept in a named variable because the dialog structure only points at its characters.
  const std::wstring filter = dialog_filter(filters);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filters.empty() ? nullptr : filter.c_str();
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  // OFN_NOCHANGEDIR keeps browsing from altering the process's current directory, on which
  // relative paths depend.
  dialog.Flags = OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | (saving ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
  const BOOL chosen = saving ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
  return chosen ? std::wstring(name.c_str()) : std::wstring();
}

}  // namespace

std::wstring dialog_filter(const std::vector<station::FileFilter>& filters) {
  std::wstring out;
  for (const station::FileFilter& f : filters) {
    std::wstring patterns;
    for (const std::string& p : f.patterns) patterns += (patterns.empty() ? L"" : L";") + wide(p);
    // The NULs are added as characters, since an appended "\0" literal would count as empty.
    out += wide(f.label) + L'\0' + (patterns.empty() ? L"*.*" : patterns) + L'\0';
  }
  return out + L'\0';
}

std::wstring choose_file_to_open(HWND owner, const std::vector<station::FileFilter>& filters,
                                 const std::wstring& initial) {
  return choose_file(owner, filters, initial, false);
}

std::wstring choose_file_to_save(HWND owner, const std::vector<station::FileFilter>& filters,
                                 const std::wstring& proposed) {
  return choose_file(owner, filters, proposed, true);
}

}  // namespace kavesh::win32
