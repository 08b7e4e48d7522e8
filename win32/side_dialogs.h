#pragma once
// The modal dialogs beside the main one: the About box (template 100), a
// device's details (131) and the results of a write to several devices
// (130: a summary line, one row per device, the failures alone on demand).

#include <windows.h>

#include <string>
#include <vector>

namespace kavesh::win32 {

void show_about(HINSTANCE instance, HWND owner);
void show_details(HINSTANCE instance, HWND owner, const std::wstring& title, const std::wstring& text);

struct ResultRow {
  std::wstring device;
  std::wstring result;
  std::wstring message;
  bool succeeded;
};
void show_results(HINSTANCE instance, HWND owner, const std::wstring& summary, const std::vector<ResultRow>& rows);

// Adds report-mode columns to a list view, `widths` in dialog units of its parent.
void add_columns(HWND list, const std::vector<std::wstring>& titles, const std::vector<int>& widths);
// Adds a row with the text of its first cell, and sets the text of a cell.
void insert_row(HWND list, int row, const std::wstring& first);
void set_cell(HWND list, int row, int column, const std::wstring& text);

}  // namespace kavesh::win32
