// kavesh.exe: the operator's dialog on Windows.
#include <windows.h>
#include <commctrl.h>

#include "kavesh/key_base.h"
#include "kavesh/net.h"
#include "win32/kavesh_dlg.h"
#include "win32/texts.h"
#include "win32/wide.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace kavesh;
  // Registers the list and progress bar classes before a dialog that uses them is created.
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  if (platform::start_socket_library() != 0) {
    MessageBoxW(nullptr, win32::text(StringId::sockets_failed).c_str(), L"kavesh", MB_OK);
    return 1;
  }
  // A failure ends the program before the dialog opens, with the socket library stopped again.
  if (const std::string error = configure_key_base(); !error.empty()) {
    MessageBoxW(nullptr, win32::wide(error).c_str(), win32::text(StringId::title).c_str(), MB_OK | MB_ICONERROR);
    platform::stop_socket_library();
    return 1;
  }
  {
    // The inner block destroys the dialog before the socket library stops, so its destructor still
    // runs with sockets available.
    win32::CKaveshDlg dialog(instance);
    dialog.run();
  }
  platform::stop_socket_library();
  return 0;
}
