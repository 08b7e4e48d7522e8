#pragma once
// The modal dialogs beside the main one: the About box (template 100), a
// device's details (131) and the results of a write to several devices
// (130: a summary line, one row per device, the failures alone on demand).
// Their buttons take the string table's words: the templates' own are Korean.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "station/operator_ports.h"

namespace kavesh::win32 {

void show_about(HINSTANCE instance, HWND owner);
// `close` is the button's word.
void show_details(HINSTANCE instance, HWND owner, const std::wstring& title, const std::wstring& text,
                  const std::wstring& close);
// `select` is told the devices of the rows the operator selects.
void show_results(HINSTANCE instance, HWND owner, const station::Results& results,
                  const std::function<void(const std::vector<MacAddress>&)>& select);

}  // namespace kavesh::win32
