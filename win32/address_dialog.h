#pragma once
// The question before a write of one fixed address into several devices
// (template 132): the session's question, a box holding the proposed first
// address, and its three answers (count up from the first, the same
// address into all, cancel).

#include <windows.h>

#include "station/operator_ports.h"

namespace kavesh::win32 {

station::AddressChoice ask_addresses(HINSTANCE instance, HWND owner, const station::AddressQuestion& question,
                                     const std::wstring& title);

}  // namespace kavesh::win32
