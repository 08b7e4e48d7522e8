// kavesh-drive.exe: drives kavesh.exe as an operator would, from outside,
// through window messages (the list view's rows are read and selected
// through memory of the dialog's process), and prints what the dialog's
// controls and message boxes say, one "name: text" line each.
//
//   kavesh-drive.exe write KAVESH_EXE FILE MAC...   open FILE, search, select the devices, write with
//                                                    verification, read the outcome(s)
//   kavesh-drive.exe start KAVESH_EXE                start, read the path box and the registry
//   kavesh-drive.exe place KAVESH_EXE SETTING [BMP]  start from a kept window place, read where the window is
//                                                    (and save a picture of it as it opened)
//                                                    and what growing it does to the table and the log
//   kavesh-drive.exe shoot KAVESH_EXE FILE PREFIX     as write, saving PREFIX*.bmp pictures of each window
//   kavesh-drive.exe search-time KAVESH_EXE           search twice, timing the second search until the list
//                                                    is filled and the progress window is gone
//   kavesh-drive.exe line KAVESH_EXE FILE FIRST BMP|- MAC...
//                                                    open FILE, start the line (each device its own address
//                                                    from FIRST), say "waiting" once the devices already on
//                                                    the cable are judged, wait for a verdict on each MAC,
//                                                    read the panel (and save a picture of the window),
//                                                    press Alt+T (Stop) and wait for the panel to go
#include <windows.h>
#include <commctrl.h>

#include <dlgs.h>

#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* TITLE = L"Kavesh v2.1B (2017.01.02)";
constexpr int IDC_PATH = 1000, IDC_OPEN = 1001, IDC_RESULTS = 1002, IDC_SEARCH = 1003, IDC_WRITE = 1004,
              IDC_PRODUCT = 1013, IDC_VERIFY = 1022, IDC_DETAILS = 1023, IDC_RESULT_LIST = 1040,
              IDC_RESULT_SUMMARY = 1041, IDC_PROGRESS_TEXT = 1011, IDC_PROGRESS_BAR = 1012,
              IDC_PROGRESS_DETAIL = 1027, IDC_LOG = 1025, IDC_ADDRESS_QUESTION = 1060, IDC_ADDRESS_SAME = 1064,
              IDC_LINE = 1028, IDC_ADDRESS_FIRST = 1062, IDC_ADDRESS_COUNTED = 1063, IDC_LINE_TITLE = 1070,
              IDC_LINE_VERDICT = 1071, IDC_LINE_REASON = 1072, IDC_LINE_DEVICE = 1073, IDC_LINE_COUNTS = 1074,
              IDC_LINE_LIST = 1075, IDC_LINE_STOP = 1076;
// The system menu's About command (kavesh.exe's own).
constexpr WPARAM ABOUT_COMMAND = 0x0010;
constexpr DWORD WAIT_MS = 60000;
// The first start in a fresh Wine prefix also builds Wine's font cache
// (minutes with the CJK faces).
constexpr DWORD START_WAIT_MS = 300000;

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
  return out;
}


void say(const char* name, const std::wstring& text) {
  std::wstring one_line = text;
  for (wchar_t& c : one_line)
    if (c == L'\r' || c == L'\n') c = L' ';
  std::printf("%s: %s\n", name, narrow(one_line).c_str());
  std::fflush(stdout);
}

[[noreturn]] void give_up(const char* why) {
  std::printf("failed: %s\n", why);
  std::fflush(stdout);
  std::exit(1);
}

// Waits until `ready` holds, polling every `poll_ms`; gives up after `limit_ms`.
template <typename Ready>
auto wait_for(const char* what, Ready ready, DWORD limit_ms = WAIT_MS, DWORD poll_ms = 100) {
  for (DWORD waited = 0; waited < limit_ms; waited += poll_ms) {
    if (auto found = ready()) return found;
    Sleep(poll_ms);
  }
  give_up(what);
}

std::wstring text_of(HWND window) {
  std::wstring out(static_cast<std::size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
  SendMessageW(window, WM_GETTEXT, out.size(), reinterpret_cast<LPARAM>(out.data()));
  out.resize(wcslen(out.c_str()));
  return out;
}

// A top-level window of the process other than `except`, owned by `owner`.
HWND owned_window(DWORD process, HWND owner, HWND except = nullptr) {
  struct Search {
    DWORD process;
    HWND owner, except, found;
  } search{process, owner, except, nullptr};
  EnumWindows(
      [](HWND window, LPARAM l) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(l);
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        if (id != s.process || window == s.except || !IsWindowVisible(window)) return TRUE;
        if (GetWindow(window, GW_OWNER) != s.owner) return TRUE;
        s.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Everything a message box says: the texts of its static controls.
std::wstring box_text(HWND box) {
  std::wstring text;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM l) -> BOOL {
        wchar_t kind[32];
        GetClassNameW(child, kind, 32);
        if (_wcsicmp(kind, L"Static") == 0) {
          const std::wstring part = text_of(child);
          auto& all = *reinterpret_cast<std::wstring*>(l);
          if (!part.empty()) all += (all.empty() ? L"" : L" ") + part;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&text));
  return text;
}

void press(HWND dialog, int id) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id))); }

// The list view's memory in the dialog's process, for the messages that carry pointers.
class RemoteList {
 public:
  RemoteList(HANDLE process, HWND list) : process_(process), list_(list) {
    memory_ = static_cast<char*>(VirtualAllocEx(process, nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!memory_) give_up("no memory in the dialog's process");
  }
  ~RemoteList() { VirtualFreeEx(process_, memory_, 0, MEM_RELEASE); }
  int count() const { return static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0)); }
  std::wstring cell(int row, int column) {
    LVITEMW item{};
    item.iSubItem = column;
    item.cchTextMax = 512;
    item.pszText = reinterpret_cast<wchar_t*>(memory_ + 1024);
    WriteProcessMemory(process_, memory_, &item, sizeof item, nullptr);
    SendMessageW(list_, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(memory_));
    wchar_t text[512] = {};
    ReadProcessMemory(process_, memory_ + 1024, text, sizeof text - sizeof(wchar_t), nullptr);
    return text;
  }
  // A click on a column's header, as the mouse gives it.
  void click_header(int column) {
    const auto header = reinterpret_cast<HWND>(SendMessageW(list_, LVM_GETHEADER, 0, 0));
    SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(memory_));
    RECT place{};
    ReadProcessMemory(process_, memory_, &place, sizeof place, nullptr);
    const LPARAM at = MAKELPARAM((place.left + place.right) / 2, (place.top + place.bottom) / 2);
    PostMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(header, WM_LBUTTONUP, 0, at);
  }
  void select(int row, bool on) {
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = on ? LVIS_SELECTED | LVIS_FOCUSED : 0;
    WriteProcessMemory(process_, memory_, &item, sizeof item, nullptr);
    SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(memory_));
  }

 private:
  HANDLE process_;
  HWND list_;
  char* memory_;
};

// A picture of the window's client area (Wine under a bare X server draws
// no frames) as a 24-bit BMP file.
void save_picture(HWND window, const std::wstring& path) {
  RECT area{};
  GetClientRect(window, &area);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&area), 2);
  const int width = area.right - area.left, height = area.bottom - area.top;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  BITMAPINFOHEADER header{sizeof header, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  const DWORD row_bytes = static_cast<DWORD>((width * 3 + 3) & ~3);
  std::vector<char> pixels(static_cast<std::size_t>(row_bytes) * static_cast<std::size_t>(height));
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&header),
            DIB_RGB_COLORS);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  BITMAPFILEHEADER file{0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof header + pixels.size()), 0, 0,
                        static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof header)};
  if (FILE* out = _wfopen(path.c_str(), L"wb")) {
    std::fwrite(&file, sizeof file, 1, out);
    std::fwrite(&header, sizeof header, 1, out);
    std::fwrite(pixels.data(), 1, pixels.size(), out);
    std::fclose(out);
  }
}

struct Dialog {
  PROCESS_INFORMATION process{};
  HWND window = nullptr;
};

Dialog start_dialog(const wchar_t* exe) {
  Dialog d;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std::wstring command = std::wstring(L"\"") + exe + L"\"";
  if (!CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &d.process))
    give_up("kavesh.exe did not start");
  d.window = wait_for("the main dialog", [] { return FindWindowW(L"#32770", TITLE); }, START_WAIT_MS);
  return d;
}

// A job runs: its commands are closed.
bool busy(const Dialog& d) { return !IsWindowEnabled(d.window) || !IsWindowEnabled(GetDlgItem(d.window, IDC_WRITE)); }

// The dialog is idle again: its commands open (a job ended) and no window over it.
void wait_idle(const Dialog& d) {
  wait_for("the dialog to be idle", [&] { return !busy(d) && !owned_window(d.process.dwProcessId, d.window); });
}

// Answers the box that comes over the dialog with `button`; what it said.
std::wstring answer_box(const Dialog& d, int button, HWND except = nullptr) {
  const HWND box = wait_for("a message box", [&] {
    // A box with the button asked for (the progress window has none of them).
    const HWND w = owned_window(d.process.dwProcessId, d.window, except);
    const HWND answer = w ? GetDlgItem(w, button) : nullptr;
    return answer && IsWindowVisible(answer) && !box_text(w).empty() ? w : nullptr;
  });
  const std::wstring said = box_text(box);
  press(box, button);
  wait_for("the box to close", [&] { return !IsWindow(box) || !IsWindowVisible(box) ? HWND(1) : nullptr; });
  return said;
}

void close_dialog(Dialog& d) {
  PostMessageW(d.window, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
  answer_box(d, IDYES);
  if (WaitForSingleObject(d.process.hProcess, WAIT_MS) != WAIT_OBJECT_0) give_up("kavesh.exe did not end");
  CloseHandle(d.process.hProcess);
  CloseHandle(d.process.hThread);
}

// The file dialog the open command shows.
HWND file_dialog(const Dialog& d) {
  return wait_for("the open dialog", [&] { return owned_window(d.process.dwProcessId, d.window); });
}

// Opens the file through the open command, as an operator types its path
// into the file dialog's name box.
void open_file(Dialog& d, const std::wstring& file) {
  press(d.window, IDC_OPEN);
  const HWND chooser = file_dialog(d);
  const HWND name = wait_for("the file name box", [&] {
    const HWND box = GetDlgItem(chooser, cmb13);
    return box ? box : GetDlgItem(chooser, edt1);
  });
  SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(file.c_str()));
  PostMessageW(chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(chooser, IDOK)));
  wait_idle(d);
  say("product", text_of(GetDlgItem(d.window, IDC_PRODUCT)));
}

// The operator's keys, as the dialog's own message loop reads them: Alt
// with a command's access key, and Enter in a control given the focus.
void press_access_key(HWND dialog, wchar_t key) { PostMessageW(dialog, WM_SYSCHAR, key, LPARAM{1} << 29); }

void press_enter_in(HWND dialog, HWND control) {
  PostMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
  PostMessageW(control, WM_KEYDOWN, VK_RETURN, 1);
}

// Searches (by the access key when `by_keys`), then selects the rows `wanted` picks by hardware address.
void search_and_select(Dialog& d, RemoteList& list, const std::function<bool(const std::wstring&)>& wanted,
                       bool by_keys = false) {
  if (by_keys) press_access_key(d.window, L's');
  else press(d.window, IDC_SEARCH);
  wait_for("the search to start", [&] { return busy(d) ? HWND(1) : nullptr; });
  wait_idle(d);
  say("listed", std::to_wstring(list.count()));
  int selected = 0;
  for (int row = 0; row < list.count(); ++row) {
    const bool on = wanted(list.cell(row, 0));
    list.select(row, on);
    selected += on;
  }
  say("selected", std::to_wstring(selected));
}

std::function<bool(const std::wstring&)> any_of(const std::vector<std::wstring>& macs) {
  return [macs](const std::wstring& mac) {
    for (const std::wstring& m : macs)
      if (_wcsicmp(mac.c_str(), m.c_str()) == 0) return true;
    return false;
  };
}

std::function<bool(const std::wstring&)> starting_with(const std::wstring& prefix) {
  return [prefix](const std::wstring& mac) { return _wcsnicmp(mac.c_str(), prefix.c_str(), prefix.size()) == 0; };
}

// The progress window while it shows.
HWND progress_window(const Dialog& d) {
  const HWND w = owned_window(d.process.dwProcessId, d.window);
  return w && GetDlgItem(w, IDC_PROGRESS_BAR) ? w : nullptr;
}

// Answers what comes before a write: Yes to the question, and, for a file
// of one fixed address, "the same address into all" (as the line of old
// wrote such a file). Returns once the write runs or has told its end.
void confirm_write(const Dialog& d) {
  bool confirmed = false;
  for (DWORD waited = 0; waited < WAIT_MS; waited += 100, Sleep(100)) {
    const HWND w = owned_window(d.process.dwProcessId, d.window);
    if (!w) continue;
    if (GetDlgItem(w, IDC_ADDRESS_SAME)) {
      say("addresses", text_of(GetDlgItem(w, IDC_ADDRESS_QUESTION)));
      press(w, IDC_ADDRESS_SAME);
    } else if (const HWND yes = GetDlgItem(w, IDYES); yes && IsWindowVisible(yes) && !box_text(w).empty()) {
      say("question", box_text(w));
      press(w, IDYES);
      confirmed = true;
    } else if (confirmed) {
      return;
    } else {
      continue;
    }
    wait_for("the question to close", [&] { return !IsWindow(w) || !IsWindowVisible(w) ? HWND(1) : nullptr; });
  }
  give_up("the write did not start");
}

// The results of a write to several devices, read and closed.
void read_results(const Dialog& d, HANDLE process, const wchar_t* pictures, bool each_row) {
  const HWND results = wait_for("the results", [&] {
    const HWND w = owned_window(d.process.dwProcessId, d.window);
    return w && GetDlgItem(w, IDC_RESULT_LIST) ? w : nullptr;
  }, 10 * WAIT_MS);
  Sleep(300);
  say("summary", text_of(GetDlgItem(results, IDC_RESULT_SUMMARY)));
  RemoteList rows(process, GetDlgItem(results, IDC_RESULT_LIST));
  say("results", std::to_wstring(rows.count()));
  for (int row = 0; each_row && row < rows.count(); ++row)
    say("result", rows.cell(row, 0) + L" | " + rows.cell(row, 1) + L" | " + rows.cell(row, 2));
  if (pictures) save_picture(results, std::wstring(pictures) + L"-results.bmp");
  press(results, IDOK);
}

int write(const wchar_t* exe, const std::wstring& file, const std::vector<std::wstring>& macs, const wchar_t* pictures) {
  Dialog d = start_dialog(exe);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, d.process.dwProcessId);
  RemoteList list(process, GetDlgItem(d.window, IDC_RESULTS));
  CheckDlgButton(d.window, IDC_VERIFY, BST_CHECKED);
  open_file(d, file);
  search_and_select(d, list, any_of(macs));
  if (pictures) save_picture(d.window, std::wstring(pictures) + L".bmp");
  press(d.window, IDC_WRITE);
  confirm_write(d);
  if (macs.size() == 1) say("outcome", answer_box(d, IDOK));
  else read_results(d, process, pictures, true);
  wait_idle(d);
  for (int row = 0; row < list.count(); ++row) say("status", list.cell(row, 0) + L" " + list.cell(row, 6));
  if (pictures) {
    save_picture(d.window, std::wstring(pictures) + L"-written.bmp");
    for (int row = 0; row < list.count(); ++row) list.select(row, row == 1);
    press(d.window, IDC_DETAILS);
    const HWND details = wait_for("the details", [&] { return owned_window(d.process.dwProcessId, d.window); });
    Sleep(300);
    save_picture(details, std::wstring(pictures) + L"-details.bmp");
    PostMessageW(details, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    wait_idle(d);
    PostMessageW(d.window, WM_SYSCOMMAND, ABOUT_COMMAND, 0);
    const HWND about = wait_for("the About box", [&] { return owned_window(d.process.dwProcessId, d.window); });
    Sleep(300);
    save_picture(about, std::wstring(pictures) + L"-about.bmp");
    PostMessageW(about, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    wait_idle(d);
  }
  CloseHandle(process);
  close_dialog(d);
  std::printf("done\n");
  return 0;
}

// The time from a click on Search until the list shows what the search
// found and the progress window is gone, and how many rows it shows. The
// first search of a freshly started fleet meets cold buffers and the
// dialog's first fill: it is made and not counted.
int search_time(const wchar_t* exe) {
  Dialog d = start_dialog(exe);
  const HWND list = GetDlgItem(d.window, IDC_RESULTS);
  int shown = 0;
  DWORD took = 0;
  for (int round = 0; round < 2; ++round) {
    const DWORD pressed = GetTickCount();
    press(d.window, IDC_SEARCH);
    wait_for("the search to start", [&] { return busy(d) || progress_window(d) ? HWND(1) : nullptr; }, WAIT_MS, 10);
    wait_for("the search to end", [&] { return !busy(d) && !progress_window(d) ? HWND(1) : nullptr; }, WAIT_MS, 10);
    // The dialog answers the count only once it has filled the list the search's end gave it.
    shown = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    took = GetTickCount() - pressed;
  }
  say("listed", std::to_wstring(shown));
  say("search ms", std::to_wstring(took));
  close_dialog(d);
  std::printf("done\n");
  return 0;
}

// Whether the dotted addresses stand in numeric order, one way or the other.
bool in_address_order(const std::vector<std::wstring>& addresses, bool ascending) {
  std::vector<unsigned long> numbers;
  for (const std::wstring& address : addresses) {
    unsigned a = 0, b = 0, c = 0, e = 0;
    if (swscanf(address.c_str(), L"%u.%u.%u.%u", &a, &b, &c, &e) != 4) return false;
    numbers.push_back((a << 24) | (b << 16) | (c << 8) | e);
  }
  for (std::size_t i = 1; i < numbers.size(); ++i)
    if (ascending ? numbers[i - 1] > numbers[i] : numbers[i - 1] < numbers[i]) return false;
  return numbers.size() > 1;
}

// What the progress window says once the write has counted a device.
void read_progress(const Dialog& d) {
  const HWND progress = wait_for("the progress window", [&] { return progress_window(d); });
  const HWND detail = GetDlgItem(progress, IDC_PROGRESS_DETAIL);
  wait_for("a device counted", [&] { return !text_of(detail).empty() ? HWND(1) : nullptr; });
  say("progress", text_of(GetDlgItem(progress, IDC_PROGRESS_TEXT)) + L" | " + text_of(detail));
}

// A write into every device whose address starts with `prefix`: its
// progress as it runs, then its results; or, `cancelling`, Cancel pressed
// once it runs, and the time the job takes to end after.
int write_many(const wchar_t* exe, const std::wstring& file, const std::wstring& prefix, bool cancelling,
               const wchar_t* pictures) {
  Dialog d = start_dialog(exe);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, d.process.dwProcessId);
  RemoteList list(process, GetDlgItem(d.window, IDC_RESULTS));
  CheckDlgButton(d.window, IDC_VERIFY, BST_CHECKED);
  open_file(d, file);
  // The keyboard's way: Alt+S searches, Enter in the table writes.
  search_and_select(d, list, starting_with(prefix), true);
  press_enter_in(d.window, GetDlgItem(d.window, IDC_RESULTS));
  confirm_write(d);
  if (!cancelling) {
    read_progress(d);
  } else {
    // The progress window of the write itself (the search before it has
    // its own), with its Cancel ready.
    const auto writing = [&]() -> HWND {
      const HWND w = progress_window(d);
      const HWND button = w ? GetDlgItem(w, IDCANCEL) : nullptr;
      const bool ready = button && IsWindowVisible(button) && IsWindowEnabled(button);
      return ready && text_of(GetDlgItem(w, IDC_PROGRESS_TEXT)).find(L"Writing") != std::wstring::npos ? w : nullptr;
    };
    wait_for("the write's progress, with a Cancel to press", writing);
    // The first devices in flight, waiting for answers that never come.
    Sleep(1000);
    const HWND cancel = wait_for("the write's Cancel, a second later", writing);
    const DWORD pressed = GetTickCount();
    press(cancel, IDCANCEL);
    wait_for("the job to end", [&] { return !progress_window(d) ? HWND(1) : nullptr; });
    say("ended", std::to_wstring(GetTickCount() - pressed));
  }
  read_results(d, process, pictures, false);
  wait_idle(d);
  // Each row written says its outcome until the next search.
  int told = 0;
  for (int row = 0; row < list.count(); ++row) told += starting_with(prefix)(list.cell(row, 0)) && !list.cell(row, 6).empty();
  say("told", std::to_wstring(told));
  if (pictures) save_picture(d.window, std::wstring(pictures) + L"-many.bmp");
  // The address column's header, clicked twice: the first rows in its order, then in the reverse.
  for (const bool ascending : {true, false}) {
    list.click_header(1);
    const auto first_rows = [&] {
      std::vector<std::wstring> first;
      for (int row = 0; row < 4 && row < list.count(); ++row) first.push_back(list.cell(row, 1));
      return first;
    };
    // Until the rows stand in the order asked (or the wait ends: the check then says what they show).
    for (DWORD waited = 0; waited < 10000 && !in_address_order(first_rows(), ascending); waited += 100) Sleep(100);
    std::wstring shown;
    for (const std::wstring& address : first_rows()) shown += (shown.empty() ? L"" : L" ") + address;
    say(ascending ? "ascending" : "descending", shown);
  }
  CloseHandle(process);
  close_dialog(d);
  std::printf("done\n");
  return 0;
}

// Every name a list view of the window shows, the file dialog's among them.
std::vector<std::wstring> listed_names(HANDLE process, HWND window) {
  struct Found {
    HANDLE process;
    std::vector<std::wstring> names;
  } found{process, {}};
  EnumChildWindows(
      window,
      [](HWND child, LPARAM l) -> BOOL {
        wchar_t kind[32];
        GetClassNameW(child, kind, 32);
        if (_wcsicmp(kind, L"SysListView32") != 0) return TRUE;
        auto& f = *reinterpret_cast<Found*>(l);
        RemoteList items(f.process, child);
        for (int row = 0; row < items.count(); ++row) f.names.push_back(items.cell(row, 0));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.names;
}

// The files the Open dialog lists in `folder`, and its filter.
int list_files(const wchar_t* exe, const std::wstring& folder) {
  Dialog d = start_dialog(exe);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, d.process.dwProcessId);
  SetDlgItemTextW(d.window, IDC_PATH, L"");
  press(d.window, IDC_OPEN);
  const HWND chooser = file_dialog(d);
  // The name box takes a folder too: the dialog goes there.
  const HWND name = wait_for("the file name box", [&] {
    const HWND box = GetDlgItem(chooser, cmb13);
    return box ? box : GetDlgItem(chooser, edt1);
  });
  SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>((folder + L"\\").c_str()));
  PostMessageW(chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(chooser, IDOK)));
  Sleep(1500);
  say("filter", text_of(GetDlgItem(chooser, cmb1)));
  for (const std::wstring& n : listed_names(process, chooser)) say("file", n);
  PostMessageW(chooser, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(chooser, IDCANCEL)));
  wait_idle(d);
  CloseHandle(process);
  close_dialog(d);
  std::printf("done\n");
  return 0;
}

int start_again(const wchar_t* exe) {
  Dialog d = start_dialog(exe);
  say("path", text_of(GetDlgItem(d.window, IDC_PATH)));
  wchar_t value[1024] = {};
  DWORD size = sizeof value;
  RegGetValueW(HKEY_CURRENT_USER, L"Software\\VarnelSystems\\kavesh\\ENV", L"FIRMWARE", RRF_RT_REG_SZ, nullptr, value,
               &size);
  say("firmware", value);
  close_dialog(d);
  std::printf("done\n");
  return 0;
}

std::wstring rect_text(const RECT& r) {
  return std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " + std::to_wstring(r.right) + L" " +
         std::to_wstring(r.bottom);
}

RECT client_rect_of(HWND dialog, int id) {
  RECT r{};
  GetWindowRect(GetDlgItem(dialog, id), &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The window's place from a kept setting (GEOMETRY), the work area it must
// be within, and what a larger window does to the table and the log; then
// the place kept on closing.
int place(const wchar_t* exe, const std::wstring& setting, const wchar_t* picture) {
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\VarnelSystems\\kavesh\\ENV", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                  &key, nullptr);
  RegSetValueExW(key, L"GEOMETRY", 0, REG_SZ, reinterpret_cast<const BYTE*>(setting.c_str()),
                 static_cast<DWORD>((setting.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  Dialog d = start_dialog(exe);
  RECT work{}, window{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(d.window, &window);
  say("work", rect_text(work));
  say("window", rect_text(window));
  if (picture) {
    Sleep(500);  // painted: a picture to look at, not to check
    save_picture(d.window, picture);
  }
  const RECT list = client_rect_of(d.window, IDC_RESULTS), log = client_rect_of(d.window, IDC_LOG);
  SetWindowPos(d.window, nullptr, 0, 0, window.right - window.left + 120, window.bottom - window.top + 160,
               SWP_NOMOVE | SWP_NOZORDER);
  Sleep(500);
  const RECT list_after = client_rect_of(d.window, IDC_RESULTS), log_after = client_rect_of(d.window, IDC_LOG);
  say("table", std::to_wstring(list_after.right - list_after.left - (list.right - list.left)) + L" " +
                   std::to_wstring(list_after.bottom - list_after.top - (list.bottom - list.top)));
  say("log", std::to_wstring(log_after.top - log.top) + L" " +
                 std::to_wstring(log_after.bottom - log_after.top - (log.bottom - log.top)));
  close_dialog(d);
  wchar_t kept[256] = {};
  DWORD size = sizeof kept;
  RegGetValueW(HKEY_CURRENT_USER, L"Software\\VarnelSystems\\kavesh\\ENV", L"GEOMETRY", RRF_RT_REG_SZ, nullptr, kept,
               &size);
  say("kept", kept);
  std::printf("done\n");
  return 0;
}

// The colour the screen shows at `at` in `control`, as "R G B".
std::wstring colour_at(HWND control, POINT at) {
  ClientToScreen(control, &at);
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP pixel = CreateCompatibleBitmap(screen, 1, 1);
  const HGDIOBJ old = SelectObject(memory, pixel);
  BitBlt(memory, 0, 0, 1, 1, screen, at.x, at.y, SRCCOPY);
  const COLORREF colour = GetPixel(memory, 0, 0);
  SelectObject(memory, old);
  DeleteObject(pixel);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return std::to_wstring(GetRValue(colour)) + L" " + std::to_wstring(GetGValue(colour)) + L" " +
         std::to_wstring(GetBValue(colour));
}

// Answers the question of the file's fixed address, when it comes, with
// addresses counted from `first`; returns once the line panel shows.
void answer_line_addresses(const Dialog& d, const std::wstring& first) {
  const HWND panel = GetDlgItem(d.window, IDC_LINE_LIST);
  wait_for("the line panel", [&] {
    const HWND w = owned_window(d.process.dwProcessId, d.window);
    if (w && GetDlgItem(w, IDC_ADDRESS_COUNTED)) {
      say("addresses", text_of(GetDlgItem(w, IDC_ADDRESS_QUESTION)));
      SetDlgItemTextW(w, IDC_ADDRESS_FIRST, first.c_str());
      press(w, IDC_ADDRESS_COUNTED);
      wait_for("the question to close", [&] { return !IsWindow(w) || !IsWindowVisible(w) ? HWND(1) : nullptr; });
    }
    return IsWindowVisible(panel) ? panel : nullptr;
  });
}

// Whether every one of `macs` has its row in the panel's list.
bool judged(RemoteList& rows, const std::vector<std::wstring>& macs) {
  std::size_t found = 0;
  const int count = rows.count();
  for (int row = 0; row < count; ++row) found += any_of(macs)(rows.cell(row, 1));
  return found >= macs.size();
}

int line(const wchar_t* exe, const std::wstring& file, const std::wstring& first, const wchar_t* picture,
         const std::vector<std::wstring>& macs) {
  Dialog d = start_dialog(exe);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, d.process.dwProcessId);
  open_file(d, file);
  press(d.window, IDC_LINE);
  answer_line_addresses(d, first);
  say("title", text_of(GetDlgItem(d.window, IDC_LINE_TITLE)));
  RemoteList rows(process, GetDlgItem(d.window, IDC_LINE_LIST));
  // The devices on the cable before the line started are judged in its
  // first searches: their rows stop coming.
  for (int last = -1, steady = 0; steady < 3; steady = last == rows.count() ? steady + 1 : 0) {
    last = rows.count();
    Sleep(1000);
  }
  say("waiting", std::to_wstring(rows.count()));
  wait_for("a verdict on each device", [&] { return judged(rows, macs) ? HWND(1) : nullptr; }, 2 * WAIT_MS, 250);
  Sleep(500);  // the last verdict painted
  const HWND verdict = GetDlgItem(d.window, IDC_LINE_VERDICT);
  say("verdict", text_of(verdict));
  say("colour", colour_at(verdict, {3, 3}));
  say("reason", text_of(GetDlgItem(d.window, IDC_LINE_REASON)));
  say("device", text_of(GetDlgItem(d.window, IDC_LINE_DEVICE)));
  say("counts", text_of(GetDlgItem(d.window, IDC_LINE_COUNTS)));
  say("busy", busy(d) && IsWindowEnabled(GetDlgItem(d.window, IDC_LINE_STOP)) ? L"yes, Stop open" : L"no");
  for (int row = 0; row < rows.count(); ++row)
    say("row", rows.cell(row, 0) + L" | " + rows.cell(row, 1) + L" | " + rows.cell(row, 2) + L" | " +
                   rows.cell(row, 4));
  if (picture) save_picture(d.window, picture);
  // Stop by its access key, as the operator's keyboard gives it.
  press_access_key(d.window, L't');
  wait_for("the panel to go", [&] {
    const bool gone = !IsWindowVisible(GetDlgItem(d.window, IDC_LINE_LIST)) &&
                      IsWindowVisible(GetDlgItem(d.window, IDC_RESULTS));
    return gone && !busy(d) ? HWND(1) : nullptr;
  });
  say("stopped", L"the table is back");
  CloseHandle(process);
  close_dialog(d);
  std::printf("done\n");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 5 && std::wstring(argv[1]) == L"write")
    return write(argv[2], argv[3], std::vector<std::wstring>(argv + 4, argv + argc), nullptr);
  if (argc >= 6 && std::wstring(argv[1]) == L"shoot")
    return write(argv[2], argv[3], std::vector<std::wstring>(argv + 5, argv + argc), argv[4]);
  if ((argc == 5 || argc == 6) && std::wstring(argv[1]) == L"many")
    return write_many(argv[2], argv[3], argv[4], false, argc == 6 ? argv[5] : nullptr);
  if (argc == 5 && std::wstring(argv[1]) == L"cancel") return write_many(argv[2], argv[3], argv[4], true, nullptr);
  if (argc == 4 && std::wstring(argv[1]) == L"files") return list_files(argv[2], argv[3]);
  if (argc == 3 && std::wstring(argv[1]) == L"start") return start_again(argv[2]);
  if ((argc == 4 || argc == 5) && std::wstring(argv[1]) == L"place")
    return place(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  if (argc == 3 && std::wstring(argv[1]) == L"search-time") return search_time(argv[2]);
  if (argc >= 7 && std::wstring(argv[1]) == L"line")
    return line(argv[2], argv[3], argv[4], std::wstring(argv[5]) == L"-" ? nullptr : argv[5],
                std::vector<std::wstring>(argv + 6, argv + argc));
  std::printf("usage: kavesh-drive.exe write|shoot|many|cancel|files|start|place|search-time|line KAVESH_EXE ...\n");
  return 2;
}
